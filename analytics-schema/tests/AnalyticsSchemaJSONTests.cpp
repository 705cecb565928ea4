/*
 * Pins the JSON form of analytics messages in both directions: the text protobufJSONString writes
 * and the text mergeProtobufJSON reads or refuses. Messages are filled through their setters,
 * written with camelCase or proto field names, and compared either as exact text or, where member
 * order is not the point, through a helper that lists the sorted keys. Reading starts from literal
 * text and checks presence as well as value, since a field that was set to false must stay
 * distinct from one that was not set. The last step joins both directions by writing an envelope
 * with a packed event and reading it back.
 */
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Error.h"

#include "SchemaTestSupport.h"
#include "access_flow_events.pb.h"
#include "analytics_event_envelope.pb.h"
#include "group_chat_events.pb.h"
#include "kavel_agent_events.pb.h"

#include <gtest/gtest.h>

#include "nvk/JSON.h"

using namespace nvk;
using namespace nvk::test_support;

namespace analytics_schema_json_tests {

namespace v1 = protobuf_analytics_events::v1;

// Lists the top-level member names. nlohmann::json keeps an object's members sorted by key, so the
// result is alphabetical whatever order the text had, and the expected lists below must be written
// alphabetically too.
std::vector<std::string> keys(const std::string& json) {
    const auto parsed = nlohmann::json::parse(json);
    std::vector<std::string> names;
    for (const auto& [key, value] : parsed.items()) names.push_back(key);
    return names;
}

using Names = std::vector<std::string>;

TEST(AnalyticsSchemaJSONTests, ExamplesWithAndWithoutProtoFieldNames) {
    // With protoFieldNames the names are written as in the schema, such as event_type; without it
    // the same field becomes eventType.
    const ProtobufJSONOptions proto{.protoFieldNames = true, .deterministic = true};
    EXPECT_EQ(protobufJSONString(v1::AnalyticsEventEnvelope()), "{}");
    EXPECT_EQ(protobufJSONString(v1::AccessFlowEntry(), proto), "{}");

    // Presence decides what is written, not the value: a field that was set appears even when it
    // holds its type's default, while the untouched messages above give an empty object.
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_type("");
    EXPECT_EQ(protobufJSONString(envelope, proto), R"({"event_type":""})");
    EXPECT_EQ(protobufJSONString(envelope), R"({"eventType":""})");

    v1::AnalyticsEventUserParams user;
    // The setter marks the field as present, so false is written; dropping default values would
    // turn this into {}.
    user.set_is_norvik_internal(false);
    EXPECT_EQ(protobufJSONString(user, proto), R"({"is_norvik_internal":false})");
    EXPECT_EQ(protobufJSONString(user), R"({"isNorvikInternal":false})");

    v1::AccessFlowEntry entry;
    entry.set_action_type(v1::ACCESS_FLOW_ENTRY_ACTION_TYPE_UNSPECIFIED);
    EXPECT_EQ(protobufJSONString(entry), R"({"actionType":"ACCESS_FLOW_ENTRY_ACTION_TYPE_UNSPECIFIED"})");

    v1::KavelSideChatGuidedTourEvent tour;
    tour.set_step(v1::KAVEL_SIDE_CHAT_GUIDED_TOUR_STEP_SIDE_CHAT_TOGGLE);
    tour.set_action(v1::KAVEL_SIDE_CHAT_GUIDED_TOUR_ACTION_SHOWN);
    EXPECT_EQ(protobufJSONString(tour),
              R"({"step":"KAVEL_SIDE_CHAT_GUIDED_TOUR_STEP_SIDE_CHAT_TOGGLE","action":"KAVEL_SIDE_CHAT_GUIDED_TOUR_ACTION_SHOWN"})");

    // Integers of 32 bits are numbers, an undeclared enumeration number is its number.
    v1::AccessFlowApiInvocation invocation;
    invocation.set_response_code(-1);
    // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value; passing it through a signed type
    // would print -1, as in the field before it.
    invocation.set_latency_ms(4294967295u);
    EXPECT_EQ(protobufJSONString(invocation), R"({"responseCode":-1,"latencyMs":4294967295})");
    v1::GroupChatsInviteActions invite;
    invite.set_source(static_cast<v1::GroupChatsInviteActionsSource>(9));
    EXPECT_EQ(protobufJSONString(invite), R"({"source":9})");

    // Two of the six fields are set to false, and their names must still be among the keys.
    v1::InitiateKavelAgent agent;
    agent.set_source(v1::INITIATE_KAVEL_AGENT_SOURCE_NTP);
    agent.set_agent_id("a");
    agent.set_safe_mode(false);
    agent.set_previous_message_count(2);
    agent.set_originates_from_tool_call(true);
    agent.set_is_tolvern(false);
    EXPECT_EQ(keys(protobufJSONString(agent)),
              (Names{"agentId", "isTolvern", "originatesFromToolCall", "previousMessageCount", "safeMode", "source"}));

    v1::GroupChatsRoomActions room;
    room.set_step(v1::GROUP_CHATS_ROOM_ACTIONS_STEP_VIEW_ROOM);
    room.set_room_id("r");
    room.set_auto_respond(true);
    room.set_has_custom_instructions(true);
    room.set_message_id("m");
    EXPECT_EQ(keys(protobufJSONString(room)),
              (Names{"autoRespond", "hasCustomInstructions", "messageId", "roomId", "step"}));
}

TEST(AnalyticsSchemaJSONTests, EnvelopeKeysAndDeterministicMaps) {
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_name("protobuf_analytics_events.v1.AccessFlowSuccess");
    envelope.set_event_id("9F1C0C3E-3C1B-4D43-9A43-1C1D1E1F2021");
    envelope.set_event_created_at("2024-05-01T09:30:00.250Z");
    envelope.set_event_type("client-ios");
    envelope.mutable_user_params()->set_user_id("user-1");
    envelope.mutable_device_params()->set_user_agent("agent");
    v1::AccessFlowSuccess success;
    success.set_flow_type(v1::ACCESS_FLOW_TYPE_LOGIN);
    // The type URL is the given prefix, a slash and the full message name, as the "@type" expected
    // below shows; the event's own fields then stand beside "@type" in the same object.
    packAnalyticsEvent(*envelope.mutable_event_params(), success, "registry.example/norvik/protobuf-analytics-events");
    envelope.mutable_statsig_metadata_v2()->set_stable_id("s");
    unknownFields(envelope).AddVarint(13, 1);  // never in JSON

    EXPECT_EQ(keys(protobufJSONString(envelope, {.protoFieldNames = true})),
              (Names{"device_params", "event_created_at", "event_id", "event_name", "event_params", "event_type",
                     "statsig_metadata_v2", "user_params"}));
    // Parsed once and used twice: dump() turns it back into text for keys(), and the value itself
    // lets eventParams be compared without regard to spacing or member order.
    const auto camel = nlohmann::json::parse(protobufJSONString(envelope));
    EXPECT_EQ(keys(camel.dump()), (Names{"deviceParams", "eventCreatedAt", "eventId", "eventName", "eventParams",
                                         "eventType", "statsigMetadataV2", "userParams"}));
    EXPECT_EQ(camel["eventParams"], nlohmann::json::parse(R"({
        "@type": "registry.example/norvik/protobuf-analytics-events/protobuf_analytics_events.v1.AccessFlowSuccess",
        "flowType": "ACCESS_FLOW_TYPE_LOGIN"})"));

    // Maps: the same pairs in another order are equal and, deterministically, write the same text.
    v1::StatsigUser first;
    v1::StatsigUser second;
    // Both maps hold the same four pairs, inserted in opposite orders. The sorted text puts the
    // empty key first, then a, m and z.
    for (const char* key : {"m", "a", "z", ""}) (*first.mutable_custom())[key] = key;
    for (const char* key : {"", "z", "a", "m"}) (*second.mutable_custom())[key] = key;
    EXPECT_TRUE(analyticsMessagesEqual(first, second));
    const auto text = protobufJSONString(first, {.deterministic = true});
    EXPECT_EQ(text, R"({"custom":{"":"","a":"a","m":"m","z":"z"}})");
    EXPECT_EQ(protobufJSONString(second, {.deterministic = true}), text);
}

TEST(AnalyticsSchemaJSONTests, DecodingAcceptsBothNamesAndRejectsOthers) {
    // Each text mixes the two spellings, one camelCase name and one proto name, so the choice is
    // made for each member and not once for the document.
    for (const char* text : {R"({"agentId":"a","safe_mode":false})", R"({"agent_id":"a","safeMode":false})"}) {
        v1::InitiateKavelAgent agent;
        mergeProtobufJSON(text, agent);
        EXPECT_EQ(agent.agent_id(), "a") << text;
        // The value read is false, so presence is what shows that the member was seen at all.
        EXPECT_TRUE(agent.has_safe_mode()) << text;
        EXPECT_FALSE(agent.has_source()) << text;
    }
    v1::AccessFlowEntry entry;
    // Enumeration names are matched letter for letter: this spelling reads as 41, while the one
    // with ADVANCED is among the refused texts below.
    mergeProtobufJSON(R"({"entryPoint":"ACCESS_FLOW_ENTRY_POINT_RATE_LIMIT_BANNER_ADAVANCED_DATA_ANALYSIS"})", entry);
    EXPECT_EQ(entry.entry_point(), 41);
    v1::KavelSideChatGuidedTourEvent tour;
    mergeProtobufJSON(R"({"step":7})", tour);
    EXPECT_EQ(tour.step(), 7);

    // Refused in turn: a name differing in case from agentId, a number for a boolean, text that
    // ends before its value, and an undeclared enumeration name.
    for (const char* text : {R"({"agentID":"a"})", R"({"safeMode":3})", R"({"agentId":)",
                             R"({"entryPoint":"ACCESS_FLOW_ENTRY_POINT_RATE_LIMIT_BANNER_ADVANCED_DATA_ANALYSIS"})"}) {
        v1::AccessFlowEntry rejectedEntry;
        v1::InitiateKavelAgent rejectedAgent;
        // The cast gives the conditional a common type: the two messages are unrelated classes,
        // and the second operand then converts to the shared base. The target must be the message
        // that declares the member, or the text would be refused for its name instead of its
        // value.
        google::protobuf::Message& target = std::string_view(text).find("entryPoint") != std::string_view::npos
                                                ? static_cast<google::protobuf::Message&>(rejectedEntry)
                                                : rejectedAgent;
        EXPECT_THROW(mergeProtobufJSON(text, target), Error) << text;
    }

    // A packed event under the registry prefix reads back.
    v1::AnalyticsEventEnvelope envelope;
    v1::AccessLogoutAction logout;
    logout.set_location(v1::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN);
    packAnalyticsEvent(*envelope.mutable_event_params(), logout, "registry.example/norvik/protobuf-analytics-events");
    // Starts empty because mergeProtobufJSON adds to what the message already holds; equality then
    // needs the packed event and its type URL to survive the trip.
    v1::AnalyticsEventEnvelope decoded;
    mergeProtobufJSON(protobufJSONString(envelope), decoded);
    EXPECT_TRUE(analyticsMessagesEqual(decoded, envelope));
}

}  // namespace analytics_schema_json_tests
