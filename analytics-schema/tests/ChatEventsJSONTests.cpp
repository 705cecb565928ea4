// The JSON form of the core chat events: lower camel names out, both names
// in, enumerations by name or number, unknown members refused unless asked.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Error.h"

#include "SchemaTestSupport.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace nvk;
using namespace nvk::test_support;

namespace chat_events_json_tests {

namespace v1 = protobuf_analytics_events::v1;
using google::protobuf::Message;

// One row of the encoding table. The name only labels failures through SCOPED_TRACE. The json text
// is used twice: as the exact output expected from the encoder, and as the decoder's input for
// rows that can be read back.
struct JSONExample {
    const char* name;
    Builder build;
    const char* json;
};

// Output is compared as text, so key order, quoting and the absence of spaces are all part of what
// each row fixes. Rows whose top-level message has no unknown fields are then decoded from the
// same text and compared as messages.
TEST(ChatEventsJSONTests, ExamplesEncodeAndDecode) {
    const JSONExample examples[] = {
        {"new message", make<v1::QuorrelVoiceSession, [](auto&) {}>, "{}"},
        {"present false", make<v1::QuorrelConversationMetadata, [](auto& m) { m.set_is_temporary(false); }>,
         R"({"isTemporary":false})"},
        {"checked is text", make<v1::QuorrelWritingBlockChecklistItemToggled, [](auto& m) { m.set_checked("true"); }>,
         R"({"checked":"true"})"},
        {"has_ names keep has", make<v1::QuorrelVoiceSessionFeedbackDetails, [](auto& m) {
             // Setting a field to false still marks it as present, so the key must appear. Only
             // the underscores go: has_audio_issues becomes hasAudioIssues.
             m.set_has_audio_issues(false);
         }>,
         R"({"hasAudioIssues":false})"},
        {"type by name", make<v1::QuorrelUpsellOrModalShown, [](auto& m) { m.set_type(v1::UPSELL_OR_MODAL_TYPE_NUX_BANNER); }>,
         R"({"type":"UPSELL_OR_MODAL_TYPE_NUX_BANNER"})"},
        {"unrecognised value as its number", make<v1::QuorrelMessageReceived, [](auto& m) {
             // Proto3 enumerations are open, so the message keeps 42 although no name belongs to
             // it. With no name to write, the encoder gives a bare number, not a string.
             m.set_message_status(static_cast<v1::QuorrelMessageStatus>(42));
         }>,
         R"({"messageStatus":42})"},
        {"unrecognised surface 10", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             m.set_surface(static_cast<v1::QuorrelSurface>(10));
         }>,
         R"({"surface":10})"},
        {"twin timings in number order", make<v1::QuorrelTurnComplete, [](auto& m) {
             // The setters run in a different order from the expected keys: ttfvt_in_ms is set
             // last but comes out first. Output order therefore comes from the schema, not from
             // the calls.
             m.set_time_to_first_visible_token_ms(2.5);
             m.set_client_status(v1::TURN_CLIENT_STATUS_INPROGRESS);
             m.set_ttfvt_in_ms(1);
         }>,
         R"({"ttfvtInMs":1,"clientStatus":"TURN_CLIENT_STATUS_INPROGRESS","timeToFirstVisibleTokenMs":2.5})"},
        {"the misspelt field 43", make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value. It stays a bare JSON
             // number, unlike the quoted 64-bit integers further down.
             m.set_audio_input_acqusition_end_time(4294967295u);
         }>,
         R"({"audioInputAcqusitionEndTime":4294967295})"},
        {"the correctly spelt field 43", make<v1::QuorrelVoiceConnectionSetupData, [](auto& m) {
             // An explicit zero is written because the field was set, just as an explicit false
             // is.
             m.set_audio_input_acquisition_end_time(0);
             m.add_client_flags("f");
         }>,
         R"({"audioInputAcquisitionEndTime":0,"clientFlags":["f"]})"},
        {"messageEdited before promptEndAction", make<v1::QuorrelDictationPromptResult, [](auto& m) {
             m.set_prompt_end_action(v1::QUORREL_DICTATION_PROMPT_END_ACTION_MANUAL_SEND);
             m.set_message_edited(true);
         }>,
         R"({"messageEdited":true,"promptEndAction":"QUORREL_DICTATION_PROMPT_END_ACTION_MANUAL_SEND"})"},
        {"nested and repeated messages", make<v1::QuorrelTurnInterrupted, [](auto& m) {
             // Each mutable_ call creates the submessage it returns, so this one line makes both
             // userMessageMetadata and conversation present.
             m.mutable_user_message_metadata()->mutable_conversation()->set_id("c");
             m.add_incomplete_messages_metadata()->set_type("t");
             // An element with nothing set still takes its place in the list as {}. Dropping it
             // would change the list length from two to one.
             m.add_incomplete_messages_metadata();
         }>,
         R"({"userMessageMetadata":{"conversation":{"id":"c"}},"incompleteMessagesMetadata":[{"type":"t"},{}]})"},
        {"packed enumeration list", make<v1::QuorrelSidebarMenuItemImpression, [](auto& m) {
             // The list mixes both forms: a value with a name is written as a string, and 5, which
             // has none, as a number. The choice is made per element.
             m.add_menu_items(v1::QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME);
             m.add_menu_items(static_cast<v1::QuorrelSidebarMenuItem>(5));
         }>,
         R"({"menuItems":["QUORREL_SIDEBAR_MENU_ITEM_IMAGE_HOME",5]})"},
        {"64-bit integers as strings", make<v1::QuorrelAppForeground, [](auto& m) {
             m.set_foregrounded_ts(-1);
             // The shift needs the 64-bit operand, since shifting a 32-bit int by 40 is undefined.
             // The result, 1099511627776, is written in quotes because JSON readers that use
             // doubles lose precision on large 64-bit integers.
             m.mutable_external_return()->set_external_url_opened_ts(std::int64_t{1} << 40);
         }>,
         R"({"foregroundedTs":"-1","externalReturn":{"externalUrlOpenedTs":"1099511627776"}})"},
        {"the map as an object", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             // The map holds a single entry on purpose of the text comparison: protobuf leaves map
             // iteration order unspecified, so a second key could make the expected string
             // unstable.
             m.set_is_test_mode(false);
             (*m.mutable_additional_partner_params())["k"] = "v";
         }>,
         R"({"isTestMode":false,"additionalPartnerParams":{"k":"v"}})"},
        {"unknown fields are left out", make<v1::QuorrelInAppBrowserAction, [](auto& m) {
             m.set_url("u");
             // This adds field number 4 with value 1 to the unknown set, as if it had been parsed
             // from wire data. The JSON keeps no trace of it, so this row is checked for encoding
             // only.
             unknownFields(m).AddVarint(4, 1);
         }>,
         R"({"url":"u"})"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        const auto built = example.build();
        EXPECT_EQ(protobufJSONString(*built), example.json);
        // A message with unknown fields cannot come back equal from JSON that omits them, so the
        // round trip is skipped for it.
        if (built->GetReflection()->GetUnknownFields(*built).empty()) {
            // New() makes an empty message of the same concrete type and hands ownership to the
            // caller, which lets one loop serve every row through the Message base.
            const auto decoded = std::unique_ptr<Message>(built->New());
            mergeProtobufJSON(example.json, *decoded);
            EXPECT_TRUE(analyticsMessagesEqual(*decoded, *built));
        }
    }
}

// These inputs are accepted but are not what the encoder would write, so they are checked in the
// decoding direction only. A null leaves its field unset, while an empty string sets it: the
// isTemporary and id row expects id alone.
TEST(ChatEventsJSONTests, DecodingTakesBothNamesNumbersAndNull) {
    struct Case {
        const char* json;
        Builder expected;
    };
    const Case cases[] = {
        {R"({"audio_input_acqusition_end_time":3})",
         make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_audio_input_acqusition_end_time(3); }>},
        {R"({"audioInputAcqusitionEndTime":3})",
         make<v1::QuorrelVoiceConnectionSetup, [](auto& m) { m.set_audio_input_acqusition_end_time(3); }>},
        {R"({"surface":10,"microphone_permission_state":"QUORREL_MICROPHONE_PERMISSIONS_STATE_DENIED"})",
         make<v1::QuorrelVoiceConnectionSetup, [](auto& m) {
             // The number 10 is kept as it stands although it has no name, while the neighbouring
             // enumeration in the same object is given by name.
             m.set_surface(static_cast<v1::QuorrelSurface>(10));
             m.set_microphone_permission_state(v1::QUORREL_MICROPHONE_PERMISSIONS_STATE_DENIED);
         }>},
        {R"({"eventType":4})",
         make<v1::QuorrelGoogleOneTapEvent, [](auto& m) { m.set_event_type(v1::GOOGLE_ONE_TAP_EVENT_TYPE_PROMPT_SHOWN); }>},
        {R"({"isTemporary":null,"id":""})", make<v1::QuorrelConversationMetadata, [](auto& m) { m.set_id(""); }>},
        {R"({"additional_partner_params":{"k":"v"},"referralTs":"-5"})", make<v1::QuorrelPartnerReferralCaptured, [](auto& m) {
             (*m.mutable_additional_partner_params())["k"] = "v";
             // The quoted "-5" is parsed back to the integer -5, the reverse of the string form
             // used for 64-bit output.
             m.set_referral_ts(-5);
         }>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto expected = c.expected();
        const auto decoded = std::unique_ptr<Message>(expected->New());
        mergeProtobufJSON(c.json, *decoded);
        EXPECT_TRUE(analyticsMessagesEqual(*decoded, *expected));
    }
}

// Each input is merged twice: strictly, where it must throw, and leniently, where the remaining
// content is encoded again and compared with ignoredGives.
TEST(ChatEventsJSONTests, UnknownNamesFailUnlessIgnored) {
    struct Case {
        const char* json;
        Builder target;
        const char* ignoredGives;
    };
    // Ignoring covers an unknown enumeration name as well as unknown keys: the surface field is
    // simply left unset. A skipped value may have any shape, such as 3.5 or the nested {"a":[1]},
    // and known keys beside it are still read.
    const Case cases[] = {
        // Each message knows only its own spelling of field 43.
        {R"({"audioInputAcquisitionEndTime":3})", make<v1::QuorrelVoiceConnectionSetup, [](auto&) {}>, "{}"},
        {R"({"audio_input_acqusition_end_time":3.5,"tcConnectTime":1})", make<v1::QuorrelVoiceConnectionSetupData, [](auto&) {}>,
         R"({"tcConnectTime":1})"},
        {R"({"surface":"QUORREL_SURFACE_ELSEWHERE"})", make<v1::QuorrelVoiceConnectionSetup, [](auto&) {}>, "{}"},
        {R"({"visa":"v","extra":{"a":[1]}})", make<v1::QuorrelYougovSurveyLogin, [](auto&) {}>, R"({"visa":"v"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto strict = c.target();
        EXPECT_THROW(mergeProtobufJSON(c.json, *strict), Error);
        // The lenient merge gets its own new message, so nothing the failed strict merge may have
        // stored can reach the comparison.
        const auto lenient = c.target();
        mergeProtobufJSON(c.json, *lenient, {.ignoreUnknownFields = true});
        EXPECT_EQ(protobufJSONString(*lenient), c.ignoredGives);
    }
}

TEST(ChatEventsJSONTests, MalformedOrMistypedJSONFails) {
    for (const char* json : {R"({"visa":)", R"({"visa":5})", R"([])", R"({"visa":"\ud800"})"}) {
        v1::QuorrelYougovSurveyLogin login;
        EXPECT_THROW(mergeProtobufJSON(json, login), Error) << json;
    }
    v1::QuorrelDictationError error;
    // -1 and 4294967296, which is 2^32, lie just outside the unsigned 32-bit range on either side.
    // They must be refused, not wrapped to 4294967295 and 0.
    EXPECT_THROW(mergeProtobufJSON(R"({"httpStatus":-1})", error), Error);
    EXPECT_THROW(mergeProtobufJSON(R"({"httpStatus":4294967296})", error), Error);
}

}  // namespace chat_events_json_tests
