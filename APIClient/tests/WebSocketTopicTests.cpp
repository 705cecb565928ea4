/*
 * Checks the JSON text of a topic WebSocket in both directions: commands encoded into one array,
 * and received text decoded into either a non-topic payload or topic frames that makeEvents turns
 * into live and catch-up events. The event tests pass literal JSON through decodeWebSocketElement
 * and then makeEvents, and compare the events, the records logged under "api", or both. Those
 * records are shared by the whole process and are removed by reading them, so the fixture empties
 * them before each test. The last test uses no JSON and checks which offset is kept for resuming
 * after an event.
 */
#include "BaseAPITestSupport.h"
#include "JSONText.h"
#include "nvk/APICoding.h"
#include "nvk/CodingError.h"
#include "nvk/WebSocketTopic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace web_socket_topic_tests {

using Topic = WebSocketTopic;
using ID = WebSocketTopic::ID;
using Event = WebSocketTopic::Event;

using test::canonicalJSON;

// The expected text goes through canonicalJSON as well, so the layout of the literals in a test
// does not matter to the comparison.
std::string sent(const std::vector<Topic::CommandEnvelope>& envelopes) {
    return canonicalJSON(encodeCommands(envelopes, APICoding::encoder()));
}

// Decoding and event making both run here, so the records taken after a call cover both steps.
// Text that decodes to the left side, a non-topic payload, fails the test but still returns an
// empty list, which keeps a null pointer from being dereferenced. A decoding error is not caught
// and leaves through the caller.
std::vector<Event> eventsOf(const std::string& text) {
    const auto element = decodeWebSocketElement(text, APICoding::decoder());
    EXPECT_NE(element.rightValue(), nullptr);
    return element.rightValue() ? makeEvents(*element.rightValue(), APICoding::encoder()) : std::vector<Event>{};
}

std::string payloadText(const Topic::Message& message) { return std::string(message.payload.begin(), message.payload.end()); }

// Taking the events removes them, so a second call returns only what was logged in between. The
// kind is put in front of each message so that one comparison covers kind, text and order.
std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    for (const auto& event : base_api_test_support::takeEvents("api")) lines.push_back(event.kind + ": " + event.message);
    return lines;
}

// Process set-up comes first and the records are dropped after it, so a test starts from an empty
// log whatever ran before it.
class WebSocketTopicTests : public ::testing::Test {
protected:
    void SetUp() override {
        base_api_test_support::setUpProcess();
        (void)logLines();
    }
};

// Absent optional members must be left out, not written as null: id 1 has no "presence" and id 3
// no "offset". The state is nested under "presence" in a connect command but sits beside "type" in
// a presence command.
TEST_F(WebSocketTopicTests, commandsGoOutAsOneArrayOfEnvelopesWithOnlyThePresentMembers) {
    const auto actual = sent({
        {1, Topic::Command::connect()},
        {2, Topic::Command::connect(Topic::Presence{Topic::Presence::State::foreground})},
        {3, Topic::Command::subscribe({ID("t1")})},
        {4, Topic::Command::subscribe({ID("t2"), ID("o9")})},
        {5, Topic::Command::presence({Topic::Presence::State::background})},
    });
    EXPECT_EQ(actual, canonicalJSON(R"([
        {"id": 1, "command": {"type": "connect"}},
        {"id": 2, "command": {"type": "connect", "presence": {"state": "foreground"}}},
        {"id": 3, "command": {"type": "subscribe", "topic_id": "t1"}},
        {"id": 4, "command": {"type": "subscribe", "topic_id": "t2", "offset": "o9"}},
        {"id": 5, "command": {"type": "presence", "state": "background"}}
    ])"));
}

// Seven frames give four events: the message becomes a live event, and the subscribe replies for
// b, c and d become one catch-up each. The connect reply gives nothing and is not logged, while
// the unknown frame type and the unknown reply type give nothing but a log record.
TEST_F(WebSocketTopicTests, aFrameArrayGivesLiveAndCatchUpEventsInOrder) {
    const auto events = eventsOf(R"([
        {"type": "message", "topic_id": "a", "payload": {"type": "typing", "user_id": "U1"}, "offset": "5"},
        {"type": "reply", "reply": {"type": "connect"}},
        {"type": "sparkle", "whatever": 1},
        {"type": "reply", "reply": {"type": "subscribe", "topicId": "b", "lastOffset": "9", "recovered": true,
                                    "catchups": [{"topic_id": "b", "payload": {"type": "x"}, "offset": "8"},
                                                 {"topic_id": "b", "payload": [1]}]}},
        {"type": "reply", "reply": {"type": "subscribe", "topic_id": "c", "catchups": null}},
        {"type": "reply", "reply": {"type": "subscribe", "topic_id": "d"}},
        {"type": "reply", "reply": {"type": "unsubscribe"}}
    ])");
    // An ASSERT, because the indexing below needs four events to be there.
    ASSERT_EQ(events.size(), 4u);
    const auto& live = std::get<Event::Live>(events[0].value);
    EXPECT_EQ(live.topicId, ID("a"));
    EXPECT_EQ(live.message.type, "typing");
    EXPECT_EQ(live.message.offset, ID("5"));
    // The payload's own members keep their names.
    EXPECT_EQ(canonicalJSON(payloadText(live.message)), canonicalJSON(R"({"type": "typing", "user_id": "U1"})"));
    // This reply spells its members "topicId" and "lastOffset" while the others use "topic_id";
    // both spellings have to decode.
    const auto& catchup = std::get<Event::Catchup>(events[1].value);
    EXPECT_EQ(catchup.topicId, ID("b"));
    EXPECT_EQ(catchup.lastOffset, ID("9"));
    EXPECT_EQ(catchup.recovered, true);
    // The second catch-up entry has the payload [1], which has no type. It is dropped alone: its
    // neighbour and the event itself stay.
    ASSERT_EQ(catchup.messages.size(), 1u);
    EXPECT_EQ(catchup.messages[0].offset, ID("8"));
    // A null "catchups" (topic c) and a missing one (topic d) both still give an event, with no
    // messages and no last offset.
    for (std::size_t i : {2u, 3u}) {
        const auto& empty = std::get<Event::Catchup>(events[i].value);
        EXPECT_TRUE(empty.messages.empty());
        EXPECT_EQ(empty.lastOffset, std::nullopt);
    }
    // Decoding warns first; making the events reports the payload after.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "log: Unknown WebSocket topic frame type: sparkle",
                              "log: Unknown WebSocket reply payload type: unsubscribe",
                              "assertion: Failed to decode WebSocket topic message type",
                          }));
}

// Each of these payloads is valid JSON, so the frame decodes and the problem shows only when the
// event is made. That costs the one frame and one assertion record, unlike a malformed frame,
// which makes decoding throw.
TEST_F(WebSocketTopicTests, aPayloadThatIsNotAnObjectWithAStringTypeMakesNoMessage) {
    for (const char* payload : {"[1]", "3", "null", "{}", R"({"kind": "x"})", R"({"type": 4})"}) {
        SCOPED_TRACE(payload);
        // The payload is spliced in as raw JSON, not as a quoted string, so "3" arrives as a
        // number and "null" as a null.
        const auto events = eventsOf(std::string(R"([{"type": "message", "topic_id": "a", "payload": )") + payload + "}]");
        EXPECT_TRUE(events.empty());
        // Taken inside the loop, so the count of one belongs to this payload alone.
        const auto logged = base_api_test_support::takeEvents("api");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].kind, "assertion");
        ASSERT_TRUE(logged[0].attributes);
        EXPECT_TRUE(logged[0].attributes->contains("ios.api.websocket.payload"));
    }
    // An empty "type" is a type.
    EXPECT_EQ(eventsOf(R"([{"type": "message", "topic_id": "a", "payload": {"type": ""}}])").size(), 1u);
    // The frames of a topic nobody wants are skipped before their payload
    // is looked at.
    const auto element = decodeWebSocketElement(
        R"([{"type": "message", "topic_id": "b", "payload": 3},
            {"type": "reply", "reply": {"type": "subscribe", "topic_id": "b"}},
            {"type": "message", "topic_id": "a", "payload": {"type": "x"}}])",
        APICoding::decoder());
    ASSERT_NE(element.rightValue(), nullptr);
    // Without the filter this text would give two events, a catch-up for b and a live one for a,
    // plus an assertion for the payload 3. With it only a's message is left, and the empty log
    // below shows that b's payload was not examined.
    const auto wanted =
        makeEvents(*element.rightValue(), APICoding::encoder(), [](const ID& id) { return id.rawValue() == "a"; });
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0].topicId().rawValue(), "a");
    EXPECT_TRUE(base_api_test_support::takeEvents("api").empty());
}

TEST_F(WebSocketTopicTests, recordsMadePerFrameAreBoundedPerMessage) {
    // One message of 20,000 odd frames of each kind: a handful of records
    // (and of assertion reports, each a crash report), then one that says
    // how many more were left out; the next message starts a new count.
    constexpr int kFrames = 20'000;
    // The comma goes before each frame but the first, so the result is a valid array.
    const auto arrayOf = [](const std::string& frame) {
        std::string text = "[";
        for (int i = 0; i < kFrames; ++i) text += (i ? "," : "") + frame;
        return text + "]";
    };
    struct Case {
        const char* name;
        std::string message;
        std::string kind;
        std::string record;
    };
    // The first two cases log while decoding and the other two while making events, so both steps
    // need the bound. The last case puts all its entries inside a single reply frame, which shows
    // that catch-up entries are counted one by one and not per frame.
    const std::vector<Case> cases = {
        {"unknown frames", arrayOf(R"({"type": "sparkle"})"), "log", "Unknown WebSocket topic frame type: sparkle"},
        {"unknown replies", arrayOf(R"({"type": "reply", "reply": {"type": "unsubscribe"}})"), "log",
         "Unknown WebSocket reply payload type: unsubscribe"},
        {"messages without a type", arrayOf(R"({"type": "message", "topic_id": "a", "payload": {}})"), "assertion",
         "Failed to decode WebSocket topic message type"},
        {"catch-ups without a type",
         "[" + std::string(R"({"type": "reply", "reply": {"type": "subscribe", "topic_id": "a", "catchups": )") +
             arrayOf(R"({"topic_id": "a", "payload": 1})") + "}}]",
         "assertion", "Failed to decode WebSocket topic message type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)eventsOf(c.message);
        const auto logged = base_api_test_support::takeEvents("api");
        // Five records and one closing summary make six. For 20,000 frames the summary reports
        // 20,000 - 5 = 19,995 left out, and its kind is "log" even where the records before it are
        // assertions.
        ASSERT_EQ(logged.size(), 6u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(logged[i].kind, c.kind);
            EXPECT_EQ(logged[i].message, c.record);
        }
        EXPECT_EQ(logged[5].kind, "log");
        EXPECT_EQ(logged[5].message,
                  "Records left out for the frames of this WebSocket message: " + std::to_string(kFrames - 5));
    }
    // Each message has its own count: five records go out, the sixth is
    // left out and counted.
    (void)eventsOf(R"([{"type": "a"}, {"type": "b"}, {"type": "c"}, {"type": "d"}, {"type": "e"}, {"type": "f"}])");
    // The six frames have six different types and still share one count, so the bound is per
    // message and not per distinct type.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "log: Unknown WebSocket topic frame type: a",
                              "log: Unknown WebSocket topic frame type: b",
                              "log: Unknown WebSocket topic frame type: c",
                              "log: Unknown WebSocket topic frame type: d",
                              "log: Unknown WebSocket topic frame type: e",
                              "log: Records left out for the frames of this WebSocket message: 1",
                          }));
}

// Faults in a frame's own structure throw, and nothing of the message survives: in the first text
// a good frame for topic a is lost because the second has no "topic_id". The others have a
// "catchups" that is no array, a reply without its body, a type that is a number, an object
// without a type, and text that is not JSON.
TEST_F(WebSocketTopicTests, oneBadFrameMakesTheWholeMessageUndecodable) {
    for (const char* message : {
             R"([{"type": "message", "topic_id": "a", "payload": {"type": "x"}}, {"type": "message", "payload": {}}])",
             R"([{"type": "reply", "reply": {"type": "subscribe", "topic_id": "a", "catchups": "none"}}])",
             R"([{"type": "reply"}])",
             R"([{"type": 7}])",
             R"({"kind": "ping"})",
             "not json",
         }) {
        SCOPED_TRACE(message);
        EXPECT_THROW(decodeWebSocketElement(message, APICoding::decoder()), Error);
    }
    // An object with a string "type" is the non-topic form and lands on the left side; only arrays
    // give topic frames.
    const auto nonTopic = decodeWebSocketElement(R"({"type": "ping", "payload": {"ping_id": "p1"}})", APICoding::decoder());
    ASSERT_NE(nonTopic.leftValue(), nullptr);
    EXPECT_EQ(nonTopic.leftValue()->type, "ping");
}

// There are three outcomes: a value for a good ping, nullopt for another type, and a throw for a
// ping without "ping_id". The presence case has "{}" as its bytes and still does not throw, so the
// type is checked before missing members can matter.
TEST_F(WebSocketTopicTests, thePingEventReadsOnlyPingPayloads) {
    const auto payload = [](const std::string& type, const std::string& text) {
        return WebSocketPayload{type, std::vector<std::uint8_t>(text.begin(), text.end())};
    };
    EXPECT_EQ(WebSocketPingEvent::make(payload("ping", R"({"type": "ping", "payload": {"ping_id": "p1"}})"), APICoding::decoder()),
              WebSocketPingEvent{"p1"});
    EXPECT_EQ(WebSocketPingEvent::make(payload("presence", "{}"), APICoding::decoder()), std::nullopt);
    EXPECT_THROW(WebSocketPingEvent::make(payload("ping", R"({"type": "ping", "payload": {}})"), APICoding::decoder()), Error);
}

// A live event's offset replaces the stored one unless it is missing or empty. A catch-up with
// recovered false takes the last offset even when that is missing, which clears the stored one.
// Otherwise the last message's offset is preferred, then the last offset, then the stored one.
TEST_F(WebSocketTopicTests, theResumeOffsetFollowsTheEventsRule) {
    const auto message = [](std::optional<std::string> offset) {
        return Topic::Message{ID("t"), "x", {}, offset ? std::optional<ID>(ID(*offset)) : std::nullopt};
    };
    const auto catchup = [](std::vector<Topic::Message> messages, std::optional<std::string> last, std::optional<bool> recovered) {
        return Event{Event::Catchup{ID("t"), std::move(messages), last ? std::optional<ID>(ID(*last)) : std::nullopt, recovered}};
    };
    struct Case {
        const char* name;
        Event event;
        std::optional<std::string> expected;
    };
    // In the "9" and "3" cases the catch-up carries both offsets, so the result shows which was
    // chosen: recovered false gives "9", and true or unknown gives "3". The final case has no
    // messages and an empty last offset, which counts as missing.
    const std::vector<Case> cases = {
        {"live with an offset", Event{Event::Live{ID("t"), message("7")}}, "7"},
        {"live without one", Event{Event::Live{ID("t"), message(std::nullopt)}}, "stored"},
        {"live with an empty one", Event{Event::Live{ID("t"), message("")}}, "stored"},
        {"not recovered: the last offset", catchup({message("3")}, "9", false), "9"},
        {"not recovered, no last offset: cleared", catchup({message("3")}, std::nullopt, false), std::nullopt},
        {"recovered: the last message's", catchup({message("2"), message("3")}, "9", true), "3"},
        {"recovered state unknown: the same", catchup({message("3")}, "9", std::nullopt), "3"},
        {"recovered, message without: the last offset", catchup({message(std::nullopt)}, "9", true), "9"},
        {"recovered, nothing: stored", catchup({}, "", true), "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The literal "stored" stands for the offset held before the event, so getting it back
        // means unchanged, while nullopt means cleared.
        const auto result = resumeOffset(c.event, ID("stored"));
        EXPECT_EQ(result ? std::optional<std::string>(result->rawValue()) : std::nullopt, c.expected);
    }
}

}  // namespace web_socket_topic_tests
