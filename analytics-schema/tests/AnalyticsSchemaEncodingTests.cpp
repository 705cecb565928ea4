/*
 * Pins the exact wire bytes of the analytics messages. A table pairs functions that build a
 * message with the hex it must encode to, and one loop encodes each, decodes the bytes into a new
 * message of the same type, compares the two and encodes again. Two further tests cover field
 * presence across decoding and clearing, and input that must be rejected. In the hex, a tag is the
 * field number times eight plus the wire type, so 0A is field 1 with a length and 10 is field 2 as
 * a varint.
 */
#include "nvk/AnalyticsEventSchema.h"

#include "SchemaTestSupport.h"
#include "access_flow_events.pb.h"
#include "analytics_event_envelope.pb.h"
#include "group_chat_events.pb.h"
#include "kavel_agent_events.pb.h"
#include "kavel_browser_events.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace nvk;
using namespace nvk::test_support;

namespace analytics_schema_encoding_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// Turns a typed fill function into one that returns the base class, so that examples of different
// message types fit in one table.
template <class M>
std::function<std::unique_ptr<Message>()> make(std::function<void(M&)> fill) {
    // `fill` is captured by copy, since the parameter is gone by the time the table's loop calls
    // this. Each call builds a new message.
    return [fill] {
        auto message = std::make_unique<M>();
        fill(*message);
        return message;
    };
}

// One row of the table. `encoded` is both the expected output and, unless `decodedFrom` is set,
// the input for decoding.
struct ByteExample {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* encoded;
    // Where decoding starts from other bytes than it encodes back to.
    const char* decodedFrom = nullptr;
};

const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";

// Many rows set a field to zero, false or an empty string: these fields track presence, so the
// value is still written.
TEST(AnalyticsSchemaEncodingTests, ByteExamplesEncodeAndDecode) {
    const ByteExample examples[] = {
        {"empty envelope", make<v1::AnalyticsEventEnvelope>([](auto&) {}), ""},
        {"event_type present though empty", make<v1::AnalyticsEventEnvelope>([](auto& m) { m.set_event_type(""); }),
         "2A 00"},
        {"fields set as 12, 8, 1 encode as 1, 8, 12", make<v1::AnalyticsEventEnvelope>([](auto& m) {
             // Output follows field numbers, not the order of the calls: tag 0A for 1, 42 for 8
             // and 62 for 12. The two empty messages are a tag and a zero length.
             m.mutable_statsig_metadata_v2();
             m.mutable_event_params();
             m.set_event_name("e");
         }),
         "0A 01 65 42 00 62 00"},
        {"envelope keeps unknown field 13 after field 12", make<v1::AnalyticsEventEnvelope>([](auto& m) {
             // Tag 68 is 13 * 8 + 0, a varint record, followed by its value 01.
             m.mutable_statsig_metadata_v2();
             unknownFields(m).AddVarint(13, 1);
         }),
         "62 00 68 01"},
        {"is_norvik_internal false", make<v1::AnalyticsEventUserParams>([](auto& m) { m.set_is_norvik_internal(false); }),
         "68 00"},
        {"ads_segment_id -1", make<v1::AnalyticsEventUserParams>([](auto& m) { m.set_ads_segment_id(-1); }),
         "58 FF FF FF FF FF FF FF FF FF 01"},
        {"device params keep field 1 and write it last", make<v1::AnalyticsEventDeviceParams>([](auto& m) {
             // The unknown record 0A 01 78 arrives first when decoding but is written after the
             // known fields 2 and 3, so input and output differ in order.
             m.set_ip_address("a");
             m.set_user_agent("b");
             unknownFields(m).AddLengthDelimited(1, "x");
         }),
         "12 01 61 1A 01 62 0A 01 78", "0A 01 78 12 01 61 1A 01 62"},
        {"counter without metric_value", make<v1::ClientEventCounter>([](auto& m) {
             m.set_counter_namespace("s");
             m.set_counter_name("n");
         }),
         "0A 01 73 12 01 6E"},
        {"counter with metric_value 0", make<v1::ClientEventCounter>([](auto& m) {
             // Tag 19 is field 3 with a fixed eight-byte value. The row above leaves the field
             // unset and ends before this tag.
             m.set_counter_namespace("s");
             m.set_counter_name("n");
             m.set_metric_value(0);
         }),
         "0A 01 73 12 01 6E 19 00 00 00 00 00 00 00 00"},
        {"StatsigUser with empty maps", make<v1::StatsigUser>([](auto& m) {
             // Maps have no presence of their own, so touching an empty one writes nothing.
             m.mutable_custom()->clear();
             m.mutable_custom_ids()->clear();
         }),
         ""},
        {"custom entry with empty key and value", make<v1::StatsigUser>([](auto& m) { (*m.mutable_custom())[""] = ""; }),
         "4A 04 0A 00 12 00"},
        {"present empty user", make<v1::StatsigMetadataV2>([](auto& m) { m.mutable_user(); }), "6A 00"},
        {"action_type UNSPECIFIED", make<v1::AccessFlowEntry>([](auto& m) {
             // The zero enum value is written as 10 00 because the field was set.
             m.set_action_type(v1::ACCESS_FLOW_ENTRY_ACTION_TYPE_UNSPECIFIED);
         }),
         "10 00"},
        {"logout location", make<v1::AccessLogoutAction>([](auto& m) {
             m.set_location(v1::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN);
         }),
         "08 03"},
        {"unassigned action type 39", make<v1::AccessFlowUserAction>([](auto& m) {
             // The number 39 is hex 27. The decoded message has to equal the built one, so a
             // number without a name must survive in the field.
             m.set_action_type(static_cast<v1::AccessFlowUserActionType>(39));
         }),
         "10 27"},
        {"response_code -1, latency_ms 2^32-1", make<v1::AccessFlowApiInvocation>([](auto& m) {
             // A negative int32 is sign-extended to 64 bits and takes ten varint bytes. The
             // unsigned 2^32-1 needs five: four carry 28 bits and the last, 0F, the remaining
             // four.
             m.set_response_code(-1);
             m.set_latency_ms(4294967295u);
         }),
         "20 FF FF FF FF FF FF FF FF FF 01 28 FF FF FF FF 0F"},
        {"transition_latency_ms 0", make<v1::AccessFlowPageLoad>([](auto& m) { m.set_transition_latency_ms(0); }),
         "20 00"},
        {"tab group writes 1, 2, 4, 5", make<v1::KavelTabGroupAction>([](auto& m) {
             // Set in one order and written in another, by field number. The tags 08, 10, 20 and
             // 28 stand for fields 1, 2, 4 and 5.
             m.set_symbol_type(v1::KAVEL_TAB_GROUP_SYMBOL_TYPE_EMOJI);
             m.set_is_collapsed(true);
             m.set_source(v1::KAVEL_TAB_GROUP_ACTION_SOURCE_SIDEBAR);
             m.set_action_type(v1::KAVEL_TAB_GROUP_ACTION_TYPE_CREATED);
         }),
         "08 01 10 01 20 01 28 02"},
        {"tab group keeps reserved field 3 as unknown", make<v1::KavelTabGroupAction>([](auto& m) {
             // Field 3 has no declaration in this message, so 18 05 has to come back through the
             // unknown fields.
             unknownFields(m).AddVarint(3, 5);
         }),
         "18 05"},
        {"contextual suggestions keep element order", make<v1::KavelContextualSuggestionAction>([](auto& m) {
             // The first action takes nine bytes, three for its id and three for each trigger,
             // hence 12 09. The second has a reason alone and takes three, hence 12 03.
             m.set_step(v1::KAVEL_CONTEXTUAL_SUGGESTION_ACTION_STEP_SHOW);
             auto* first = m.add_actions();
             first->set_suggestion_id("a");
             first->add_triggers("x");
             first->add_triggers("y");
             m.add_actions()->set_reason("r");
         }),
         "08 01 12 09 0A 01 61 1A 01 78 1A 01 79 12 03 12 01 72"},
        {"empty actions write nothing", make<v1::KavelContextualSuggestionAction>([](auto& m) { m.clear_actions(); }),
         ""},
        {"from_enabled false", make<v1::KavelSafeSearchToggleAction>([](auto& m) { m.set_from_enabled(false); }),
         "10 00"},
        {"videos tab", make<v1::KavelClickSuperWidgetTab>([](auto& m) { m.set_tab(v1::KAVEL_SUPER_WIDGET_TAB_VIDEOS); }),
         "08 04"},
        {"videos results tab", make<v1::KavelSuperWidgetResultsAction>([](auto& m) {
             m.set_tab(v1::KAVEL_SUPER_WIDGET_TAB_VIDEOS);
         }),
         "10 04"},
        {"videos search-it tab", make<v1::KavelGoogleSearchItAction>([](auto& m) {
             m.set_from_tab(v1::KAVEL_SUPER_WIDGET_TAB_VIDEOS);
         }),
         "18 04"},
        {"unlisted navlinks source 4", make<v1::KavelNavlinksAction>([](auto& m) {
             m.set_source(static_cast<v1::KavelNavlinksSource>(4));
         }),
         "10 04"},
        {"guided tour step and action", make<v1::KavelSideChatGuidedTourEvent>([](auto& m) {
             // `step` is field 1 and `action` field 2, so the step is written first although it is
             // set last.
             m.set_action(v1::KAVEL_SIDE_CHAT_GUIDED_TOUR_ACTION_SHOWN);
             m.set_step(v1::KAVEL_SIDE_CHAT_GUIDED_TOUR_STEP_SIDE_CHAT_TOGGLE);
         }),
         "08 03 10 01"},
        {"unlisted guided tour step 7", make<v1::KavelSideChatGuidedTourEvent>([](auto& m) {
             m.set_step(static_cast<v1::KavelSideChatGuidedTourStep>(7));
         }),
         "08 07"},
        {"screen size, height first", make<v1::KavelAgentReportScreenSize>([](auto& m) {
             // 1080 splits into the seven-bit groups 56 and 8, giving B8 08; 1920 into 0 and 15,
             // giving 80 0F. The high bit of the first byte says that another follows.
             m.set_width(1920);
             m.set_height(1080);
         }),
         "08 B8 08 10 80 0F"},
        {"previous_message_count -1", make<v1::InitiateKavelAgent>([](auto& m) { m.set_previous_message_count(-1); }),
         "20 FF FF FF FF FF FF FF FF FF 01"},
        {"safe_mode false", make<v1::InitiateKavelAgent>([](auto& m) { m.set_safe_mode(false); }), "18 00"},
        {"empty room actions", make<v1::GroupChatsRoomActions>([](auto&) {}), ""},
        {"group chats shown 0", make<v1::GroupChatsSidebarActions>([](auto& m) { m.set_number_of_group_chats_shown(0); }),
         "10 00"},
        {"group chats shown 2^32-1", make<v1::GroupChatsSidebarActions>([](auto& m) {
             m.set_number_of_group_chats_shown(4294967295u);
         }),
         "10 FF FF FF FF 0F"},
        {"invite without room_id", make<v1::GroupChatsInviteActions>([](auto& m) {
             // The unset room_id leaves no trace in the bytes, not even an empty string.
             m.set_step(v1::GROUP_CHATS_INVITE_ACTIONS_STEP_COPY_SHARE_LINK);
             m.set_source(v1::GROUP_CHATS_INVITE_ACTIONS_SOURCE_ROOM_LINK_SCREEN_COPY);
         }),
         "08 03 18 04"},
        {"unlisted invite source 9", make<v1::GroupChatsInviteActions>([](auto& m) {
             m.set_source(static_cast<v1::GroupChatsInviteActionsSource>(9));
         }),
         "18 09"},
        {"room flags", make<v1::GroupChatsRoomActions>([](auto& m) {
             // `auto_respond` has the lower field number, so its explicit false, 18 00, comes
             // before 20 01.
             m.set_has_custom_instructions(true);
             m.set_auto_respond(false);
         }),
         "18 00 20 01"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        const auto built = example.build();
        // No example puts more than one entry in a map, so the unspecified order of map entries
        // cannot affect the bytes.
        EXPECT_EQ(hexBytes(built->SerializeAsString()), example.encoded);

        // New() creates an empty message of the same concrete type as `built`, though only the
        // base class is known here.
        const auto decoded = std::unique_ptr<Message>(built->New());
        ASSERT_TRUE(decoded->ParseFromString(fromHex(example.decodedFrom ? example.decodedFrom : example.encoded)));
        EXPECT_TRUE(analyticsMessagesEqual(*decoded, *built));
        // Encoding again must give the expected bytes even when decoding started from
        // `decodedFrom`.
        EXPECT_EQ(hexBytes(decoded->SerializeAsString()), example.encoded);
    }
}

// A field set to its zero value is still present after a round trip, while one never set stays
// absent. Clearing removes both the value and its presence, so nothing is left to encode.
TEST(AnalyticsSchemaEncodingTests, PresenceSurvivesDecodingAndEndsWithClear) {
    v1::AccessFlowEntry entry;
    entry.set_action_type(v1::ACCESS_FLOW_ENTRY_ACTION_TYPE_UNSPECIFIED);
    v1::AccessFlowEntry decoded;
    ASSERT_TRUE(decoded.ParseFromString(entry.SerializeAsString()));
    EXPECT_TRUE(decoded.has_action_type());
    EXPECT_FALSE(decoded.has_entry_point());
    decoded.clear_action_type();
    EXPECT_FALSE(decoded.has_action_type());
    EXPECT_EQ(decoded.SerializeAsString(), "");

    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_type("");
    envelope.clear_event_type();
    EXPECT_FALSE(envelope.has_event_type());
    // An empty string that is present would take two bytes, so zero shows that the clear removed
    // the presence as well.
    EXPECT_EQ(envelope.ByteSizeLong(), 0u);

    // Reading an absent message field gives an empty message and leaves it absent.
    EXPECT_EQ(envelope.user_params().ByteSizeLong(), 0u);
    EXPECT_FALSE(envelope.has_user_params());
    // The getter falls back to an empty default user, and reading through it does not create the
    // field.
    EXPECT_FALSE(v1::StatsigMetadataV2().user().has_user_id());
    EXPECT_FALSE(v1::StatsigMetadataV2().has_user());
}

// The first input announces five bytes and holds one, the second ends after the tag of a varint
// field, and the third claims a length of 2^64-1.
TEST(AnalyticsSchemaEncodingTests, MalformedInputGivesNoMessage) {
    for (const char* bytes : {"0A 05 61", "10", "0A FF FF FF FF FF FF FF FF FF 01"}) {
        v1::AnalyticsEventEnvelope envelope;
        EXPECT_FALSE(envelope.ParseFromString(fromHex(bytes))) << bytes;
    }
}

}  // namespace analytics_schema_encoding_tests
