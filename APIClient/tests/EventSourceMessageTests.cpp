/*
 * Feeds raw event stream lines through messages<T>() and checks what comes out: the messages, the
 * parsing context each one carries, the error that ends the stream, and the log events and metric
 * left behind. run() queues all lines, closes the source and blocks until the result is drained,
 * so a test looks at a finished outcome. The log and the metric belong to the process, which is
 * why tests that check them first empty the log or note the earlier count. Two tests on long
 * streams measure shared storage by comparing addresses, not by timing.
 */
#include "BaseAPITestSupport.h"
#include "EventSourceTestSupport.h"
#include "JSONText.h"
#include "RecordingStatscService.h"
#include "nvk/APICoding.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/EventSourceMessage.h"
#include "nvk/JSONEncoder.h"
#include "nvk/OptionalHelpers.h"
#include "nvk/Statsc.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace nvk;

namespace event_source_message_tests {

// Payload for the typed stream. decode() fails when "text" is missing, which is how a line such as
// {"nope":1} becomes the undecodable case. The type's name is part of an expected log message, so
// renaming it breaks that test.
struct Greeting {
    std::string text;
    static Greeting decode(Decoder& decoder) { return {decoder.container().decode<std::string>("text")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("text", text); }
};

template <class T>
using Outcome = test_support::EventStreamOutcome<T>;

// Runs the process set-up before handing out the recorder, so callers need not have done it. run()
// calls this for that effect alone.
test_support::RecordingStatscService& metrics() {
    base_api_test_support::setUpProcess();
    return base_api_test_support::processMetrics();
}

// The messages of the raw lines, as a stream of T.
template <class T = JSONValue>
Outcome<T> run(const std::vector<std::string>& raws, std::optional<EventSourceMessageParsingContext> resumingFrom = {},
               ErrorPtr sourceError = nullptr) {
    (void)metrics();
    // Lines are queued before anything reads them, so this relies on the stream holding them until
    // the reader starts.
    auto made = AsyncThrowingStream<EventSourceLine>::makeStream();
    for (const auto& raw : raws) made.continuation.yield(EventSourceLine(raw));
    // The source is closed after the last line is queued, so a reader gets the lines first and the
    // error, if there is one, after them.
    if (sourceError) {
        made.continuation.finish(sourceError);
    } else {
        made.continuation.finish();
    }
    // collectEventStream turns a thrown error into a field of the outcome, so a failing stream
    // still returns the messages that came before the failure.
    return blockingWait(test_support::collectEventStream(messages<T>(std::move(made.stream), std::move(resumingFrom), APICoding::decoder())));
}

// Compares the domain as well as the code, because a code has a meaning only within its domain. A
// null error, the sign of a normal finish, gives false.
bool isConnectionLost(const ErrorPtr& error) {
    return error && error->domain() == "NSURLErrorDomain" && error->code() == static_cast<std::int64_t>(URLError::Code::networkConnectionLost);
}

// Takes the events out of the log as it reads them. Tests therefore call it once and drop the
// result, so that a later call returns only what their own stream logged.
std::vector<std::string> messagesOf(std::string_view logName) {
    std::vector<std::string> texts;
    for (const auto& event : base_api_test_support::takeEvents(logName)) texts.push_back(event.message);
    return texts;
}

// Only data lines advance the event index: the empty, id and retry lines between the two payloads
// leave the second message at index 2. The payload after the marker must not appear, so two
// messages are expected from three JSON data lines.
TEST(EventSourceMessageTests, dataLinesBecomeMessagesUntilTheDoneMarker) {
    (void)messagesOf("event_source");
    const auto outcome = run({R"(data: {"a":1})", "", "id: 7", "retry: 10", R"(data: {"a":2})", "data: [DONE]",
                              R"(data: {"a":3})"});
    EXPECT_EQ(outcome.error, nullptr);
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_EQ(outcome.messages[0].data, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(outcome.messages[1].data, JSONValue::object({{"a", 2}}));
    // The byte count below covers the lines since the previous message without their line ends: 5
    // for the id line, 9 for the retry line and 13 for the data line make 27, and the empty line
    // adds nothing.
    EXPECT_EQ(outcome.messages[0].parsingContext.eventIndex, 1);
    EXPECT_EQ(outcome.messages[1].parsingContext.eventIndex, 2);
    // "", "id: 7", "retry: 10" and the data line.
    EXPECT_EQ(outcome.messages[1].parsingContext.bytesSinceLastMessage,
              std::string("id: 7retry: 10data: {\"a\":2}").size());
    EXPECT_TRUE(messagesOf("event_source").empty());
}

// A stream may end without the marker only if it held JSON lines and nothing else but empty lines.
// One field line, even a comment, makes the marker required again, and a stream with no content at
// all counts as cut off. Spaces around a JSON line do not change its kind.
TEST(EventSourceMessageTests, theDoneMarkerIsRequiredUnlessTheStreamWasPureLineDelimitedJSON) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"field lines without the marker", {R"(data: {"a":1})"}, true},
        {"empty stream", {}, true},
        {"only empty lines", {"", ""}, true},
        {"JSON lines", {R"({"a":1})", "", R"( {"a":2} )"}, false},
        {"JSON lines and one field line", {R"({"a":1})", ": comment"}, true},
        {"JSON lines and the marker", {R"({"a":1})", "data: [DONE]"}, false},
    };
    // The metric is process-wide and reaches the back-ends in batches: what
    // earlier streams counted may still be on its way. Flushed before and
    // after, the difference is what this stream counted.
    const auto settled = [] {
        blockingWait(Statsc::flush());
        return metrics().waitFor("missing_done_message", 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before the run because earlier cases in this loop add to the same
        // metric.
        const auto before = settled().size();
        const auto outcome = run(c.lines);
        EXPECT_EQ(isConnectionLost(outcome.error), c.fails);
        const auto counted = settled();
        // Has to be an ASSERT: it proves that at least one entry exists before back() is called
        // for a failing case.
        ASSERT_EQ(counted.size(), before + (c.fails ? 1 : 0));
        if (c.fails) {
            EXPECT_EQ(counted.back().tags.at("ios.sse.done_required"), StatscTagValue(true));
        }
    }
}

// Follows one event name through its life: it applies to the next data line, is then cleared, and
// is overwritten if another event line comes first. Neither a ping nor a payload that fails to
// decode produces a message or ends the stream.
TEST(EventSourceMessageTests, eventNamesPingsAndUndecodablePayloads) {
    (void)messagesOf("event_source");
    const auto outcome = run<Greeting>({
        "event: greeting", R"(data: {"text":"hi"})",  // named
        R"(data: {"text":"plain"})",                  // the name applied once only
        "event: ping", "data: {}",                    // skipped, counted
        R"(data: {"nope":1})",                        // logged, skipped
        "event: first", "event: second", R"(data: {"text":"last name wins"})", "data: [DONE]",
    });
    EXPECT_EQ(outcome.error, nullptr);
    ASSERT_EQ(outcome.messages.size(), 3u);
    EXPECT_EQ(outcome.messages[0].event, "greeting");
    EXPECT_EQ(outcome.messages[0].data.text, "hi");
    EXPECT_EQ(outcome.messages[1].event, std::nullopt);
    EXPECT_EQ(outcome.messages[2].event, "second");
    // Index 5 counts the data lines that gave no message: greeting 1, plain 2, ping 3, undecodable
    // 4, this one 5. The byte count below leaves out the undecodable line as well as the ping, and
    // sums just the two event lines and the last data line.
    EXPECT_EQ(outcome.messages[2].parsingContext.eventIndex, 5);
    // The ping's lines belong to no message's byte count.
    EXPECT_EQ(outcome.messages[2].parsingContext.bytesSinceLastMessage,
              std::string("event: firstevent: seconddata: {\"text\":\"last name wins\"}").size());
    // Exactly one entry is expected, so the ping must pass without being logged.
    EXPECT_EQ(messagesOf("event_source"),
              (std::vector<std::string>{"Could not decode the expected object Greeting. Continuing"}));
}

// The payload must be a JSON string. An unknown name such as "v2" is kept as it was sent, while
// the bare text v1 and the number 1 leave the format unset without ending the stream.
TEST(EventSourceMessageTests, theDeltaEncodingIsRecordedForLaterMessages) {
    struct Case {
        const char* value;
        std::optional<ResilientCodableEnum<KnownStreamEncodingFormat>> format;
    };
    const std::vector<Case> cases = {
        {R"("v1")", KnownStreamEncodingFormat::v1},
        {R"("v2")", ResilientCodableEnum<KnownStreamEncodingFormat>(std::string("v2"))},
        {"v1", std::nullopt},
        {"1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto outcome = run({"event: delta_encoding", std::string("data: ") + c.value, "data: {}", "data: [DONE]"});
        // The delta_encoding event itself yields no message but takes index 1, so the one message,
        // from the plain data line after it, has index 2 and carries the recorded format.
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_EQ(outcome.messages[0].parsingContext.encodingFormat, c.format);
        EXPECT_EQ(outcome.messages[0].parsingContext.eventIndex, 2);
    }
}

// The first delta adds "Hel" at /message/text. The second names only a value, so it repeats the
// add and replaces the text with "lo"; the third appends to give "lo!". The fifth omits its
// operation and takes add from the channel 1 delta just before it, not append from the last delta
// on its own channel, so the text becomes "?" and not "lo!?".
TEST(EventSourceMessageTests, deltasPatchEachChannelsDocumentAndInheritOmittedMembers) {
    const auto outcome = run({
        "event: delta", R"(data: {"c":0,"o":"add","p":"/message/text","v":"Hel"})",
        "event: delta", R"(data: {"v":"lo"})",  // channel, operation and path of the first
        "event: delta", R"(data: {"o":"append","v":"!"})",
        "event: delta", R"(data: {"c":1,"o":"add","p":"/n","v":1})",
        "event: delta", R"(data: {"c":0,"p":"/message/text","v":"?"})",
        "data: [DONE]",
    });
    EXPECT_EQ(outcome.error, nullptr);
    ASSERT_EQ(outcome.messages.size(), 5u);
    // Only for documents that hold a string at /message/text. Message 3, on channel 1, has no such
    // member and is compared as a whole.
    const auto text = [](const JSONValue& document) {
        return *document.object()->at("message").object()->at("text").string();
    };
    EXPECT_EQ(text(outcome.messages[0].data), "Hel");
    EXPECT_EQ(text(outcome.messages[1].data), "lo");
    EXPECT_EQ(text(outcome.messages[2].data), "lo!");
    // Channel 1 starts from an empty object, not channel 0's document.
    EXPECT_EQ(outcome.messages[3].data, JSONValue::object({{"n", 1}}));
    // The operation comes from the previous delta, whatever its channel.
    EXPECT_EQ(text(outcome.messages[4].data), "?");
    const auto& last = outcome.messages[4].parsingContext;
    EXPECT_EQ(last.lastJSONMessageByChannel.size(), 2u);
    // The last delta did not name an operation, yet the stored patch has one: what is stored is
    // the patch after its gaps were filled. This lets a run of deltas keep omitting the same
    // member.
    EXPECT_EQ(last.lastJSONPatch->operation, JSONPatch::Operation::add);
    EXPECT_EQ(last.lastJSONPatch->channel, 0);
    // Earlier messages keep their own documents.
    EXPECT_EQ(text(outcome.messages[0].parsingContext.lastJSONMessageByChannel.at(0)), "Hel");
}

TEST(EventSourceMessageTests, contextsShareTheDocumentsOfChannelsTheirMessageDidNotChange) {
    // 10,000 deltas each opening a channel, every message kept with its
    // context: a context that copied the documents by channel would copy
    // about 50 million of them; shared, successive contexts differ only on
    // the path to the changed channel.
    constexpr std::int64_t kChannels = 10'000;
    // Channel k receives the document {"n":k}, so a document found under the wrong channel shows
    // up as a wrong value.
    std::vector<std::string> lines;
    for (std::int64_t channel = 0; channel < kChannels; ++channel) {
        lines.emplace_back("event: delta");
        lines.push_back(R"(data: {"c":)" + std::to_string(channel) + R"(,"o":"add","p":"/n","v":)" +
                        std::to_string(channel) + "}");
    }
    lines.emplace_back("data: [DONE]");
    const auto outcome = run(lines);
    EXPECT_EQ(outcome.error, nullptr);
    ASSERT_EQ(outcome.messages.size(), static_cast<std::size_t>(kChannels));
    // Samples the start, middle and end. The loop compares message k with k + 1, so the last
    // sample is 9,998 and its neighbour 9,999 is the final message. Message k has seen channels 0
    // to k, hence k + 1 documents.
    for (const std::int64_t k : {std::int64_t{0}, kChannels / 2, kChannels - 2}) {
        const auto& documents = outcome.messages[k].parsingContext.lastJSONMessageByChannel;
        const auto& next = outcome.messages[k + 1].parsingContext.lastJSONMessageByChannel;
        EXPECT_EQ(documents.size(), static_cast<std::size_t>(k + 1));
        EXPECT_EQ(next.size(), static_cast<std::size_t>(k + 2));
        EXPECT_EQ(documents.at(k), JSONValue::object({{"n", k}}));
        EXPECT_EQ(next.at(k + 1), JSONValue::object({{"n", k + 1}}));
        std::size_t unshared = 0;
        // Compares addresses, not values: an equal copy would still count as unshared. Both
        // contexts are alive in outcome, so two different documents cannot have the same address.
        for (const auto& [channel, document] : documents) unshared += &document != &next.at(channel);
        // The limit is fixed while the number of documents grows. At k = 5,000 a full copy would
        // leave 5,001 documents unshared, far beyond 64; at k = 0 there is only one document, so
        // the limit cannot be reached.
        EXPECT_LE(unshared, 64u) << "after message " << k;
    }
}

// What reading a stream of texts growing by append deltas saw: every
// message's text where the consumer kept them, and how many bytes the
// texts' copies took, counted from where each message's text lies: a text
// whose bytes moved since the previous message was copied whole (the
// previous storage is still alive then, so a new one never reuses it).
struct GrowingTexts {
    std::vector<EventSourceMessage<JSONValue>> kept;
    // The text of message `lastIndex` (copying each would cost what is
    // measured).
    std::string last;
    // Grows by a text's whole size when its bytes lie elsewhere than the previous message's, and
    // by nothing when they stayed in place.
    std::size_t bytesCopied = 0;
    std::size_t messages = 0;
};

// Takes the stream by value so that the coroutine owns it across its suspensions.
Async<GrowingTexts> readGrowingTexts(AsyncThrowingStream<EventSourceMessage<JSONValue>> stream, bool keeps,
                                     std::size_t lastIndex) {
    GrowingTexts seen;
    // Only compared, never read through, so it does no harm that the message it pointed into may
    // be gone.
    const char* previous = nullptr;
    while (auto message = co_await stream.next()) {
        const std::string_view text = *message->data.object()->at("t").string();
        if (text.data() != previous) seen.bytesCopied += text.size();
        previous = text.data();
        // The increment comes after the comparison, so the value compared is this message's index,
        // counted from 0.
        if (seen.messages++ == lastIndex) seen.last = std::string(text);
        // Must stay the last step: text is a view into the message, and moving the message away
        // earlier would leave the view unreliable.
        if (keeps) seen.kept.push_back(std::move(*message));
    }
    co_return seen;
}

TEST(EventSourceMessageTests, appendDeltasCopyTheGrowingTextOnlyAsItsStorageGrows) {
    // 20,000 deltas each appending 64 bytes to one text, the consumer
    // dropping each message or keeping them all: either way the copies of
    // the text stay within a few times its final size (a copy per message
    // would be about 13 GB), and every kept message still reads its own
    // prefix.
    constexpr std::size_t kDeltas = 20'000;
    constexpr std::size_t kPiece = 64;
    std::vector<std::string> lines;
    std::string expected;
    lines.emplace_back("event: delta");
    // Starts from an empty text so that the appends have a target. It also makes message i hold
    // exactly i pieces.
    lines.emplace_back(R"(data: {"c":0,"o":"add","p":"/t","v":""})");
    for (std::size_t i = 0; i < kDeltas; ++i) {
        // Each piece is its number padded to 64 bytes with a letter, so piece 0 is "0" followed by
        // 63 times 'a'. Since the pieces differ, a lost, repeated or swapped one changes the text.
        std::string piece = std::to_string(i);
        piece.resize(kPiece, static_cast<char>('a' + i % 26));
        expected += piece;
        lines.emplace_back("event: delta");
        // Only the first append names its operation, because the delta before it was an add. The
        // later ones inherit append; without it they would inherit add and replace the text.
        lines.push_back(i == 0 ? R"(data: {"o":"append","v":")" + piece + R"("})" : R"(data: {"v":")" + piece + R"("})");
    }
    lines.emplace_back("data: [DONE]");
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "keeping every message" : "dropping every message");
        (void)metrics();
        auto made = AsyncThrowingStream<EventSourceLine>::makeStream();
        for (const auto& raw : lines) made.continuation.yield(EventSourceLine(raw));
        made.continuation.finish();
        // run() is not used here because it keeps every message, and the case of a consumer that
        // drops them would never occur. The index passed is kDeltas since message 0 is the empty
        // text.
        const auto seen = blockingWait(
            readGrowingTexts(messages<JSONValue>(std::move(made.stream), {}, APICoding::decoder()), keeps, kDeltas));
        ASSERT_EQ(seen.messages, kDeltas + 1);
        EXPECT_EQ(seen.last, expected);
        // The final text is 20,000 times 64, or 1,280,000 bytes, so up to 5,120,000 copied bytes
        // pass. Storage that doubles when full stays below this, as its copies add up to about
        // twice the final size.
        EXPECT_LE(seen.bytesCopied, 4 * expected.size());
        if (!keeps) continue;
        // Covers the empty text, a single piece, two points on the way and the last two messages.
        // Old messages are the ones at risk, since later appends may write into storage they
        // share.
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}, kDeltas / 3, kDeltas / 2, kDeltas - 1, kDeltas}) {
            const std::string_view text = *seen.kept[i].data.object()->at("t").string();
            EXPECT_EQ(text, std::string_view(expected).substr(0, i * kPiece)) << "message " << i;
            EXPECT_EQ(seen.kept[i].parsingContext.lastJSONMessageByChannel.at(0), seen.kept[i].data);
        }
    }
}

// Covers the three stages at which a delta can fail: decoding it, filling in its omitted members,
// and applying it. The first delta of a stream has nothing to inherit a channel from; the last
// case inherits path /a, where the value is the number 1 and truncating fails.
TEST(EventSourceMessageTests, deltaFailuresEndTheStreamAfterLogging) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string logged;
        std::string domain;
    };
    const std::vector<Case> cases = {
        {"no channel", {"event: delta", R"(data: {"o":"add","p":"/a","v":1})"}, "Error applying JSONPatch diff",
         "CoreUtilities.OptionalUnwrapFailedError"},
        {"not a patch", {"event: delta", R"(data: {"o":"explode"})"}, "Error decoding JSONPatch delta during streaming",
         "NSCocoaErrorDomain"},
        {"does not apply",
         {"event: delta", R"(data: {"c":0,"o":"add","p":"/a","v":1})", "event: delta",
          R"(data: {"o":"truncate","v":"x"})"},
         "Error applying JSONPatch diff", "FoundationUtilities.JSONPatch.Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)base_api_test_support::takeEvents("event_source");
        // Adds a readable payload and the marker after the bad delta. If the stream went on after
        // the failure, it would reach the marker and finish with no error.
        auto lines = c.lines;
        lines.emplace_back(R"(data: {"never":"read"})");
        lines.emplace_back("data: [DONE]");
        const auto outcome = run(lines);
        ASSERT_NE(outcome.error, nullptr);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        const auto events = base_api_test_support::takeEvents("event_source");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, c.logged);
        EXPECT_EQ(events[0].level, Log::Level::error);
        // A delta that did not decode leaves no patch to describe, so the attributes are checked
        // only when applying failed.
        if (c.logged == "Error applying JSONPatch diff") {
            ASSERT_TRUE(events[0].attributes);
            // The channel key is expected even in the case where no delta named a channel.
            EXPECT_TRUE(events[0].attributes->contains("ios.delta_streaming.patch.channel"));
            EXPECT_TRUE(events[0].attributes->contains("ios.delta_streaming.patch.value"));
            // Picks the one case with two deltas. Its failing delta gave no path, so finding "a"
            // in the log shows that the inherited path is reported, written without the leading
            // slash.
            if (c.lines.size() > 2) {
                EXPECT_EQ(events[0].attributes->at("ios.delta_streaming.patch.path"), LogAttributeValue("a"));
            }
        }
    }
}

// The second stream's only delta names neither channel nor path. Both must come from the patch in
// the context, and the "a" it appends to must come from the context's documents.
TEST(EventSourceMessageTests, aResumedStreamCarriesCountersAndDocumentsOn) {
    const auto first = run({"event: delta", R"(data: {"c":0,"o":"add","p":"/t","v":"a"})", "data: [DONE]"});
    ASSERT_EQ(first.messages.size(), 1u);
    auto context = first.messages[0].parsingContext;
    // Set to a number the first stream did not reach, so that 6 can only come from counting on
    // from the context.
    context.eventIndex = 5;
    const auto resumed = run({"event: delta", R"(data: {"o":"append","v":"b"})", "data: [DONE]"}, context);
    ASSERT_EQ(resumed.messages.size(), 1u);
    EXPECT_EQ(resumed.messages[0].parsingContext.eventIndex, 6);
    EXPECT_EQ(resumed.messages[0].data, JSONValue::object({{"t", "ab"}}));
}

// The source's own error has to win: no marker was seen either, but the stream must report the
// time-out and not a lost connection.
TEST(EventSourceMessageTests, aFailingSourceEndsTheStreamWithItsErrorAfterEarlierMessages) {
    const auto failed = run({R"(data: {"a":1})"}, std::nullopt, std::make_shared<URLError>(URLError::Code::timedOut));
    ASSERT_EQ(failed.messages.size(), 1u);
    ASSERT_NE(failed.error, nullptr);
    EXPECT_EQ(failed.error->code(), static_cast<std::int64_t>(URLError::Code::timedOut));
}

TEST(EventSourceMessageTests, theContextEncodesAsItsDocumentedKeys) {
    const JSONEncoder encoder;
    EventSourceMessageParsingContext context;
    // Members without a value are left out, not written as null: neither the format nor the last
    // patch appears.
    EXPECT_EQ(encoder.encode(context), R"({"bytesSinceLastMessage":0,"eventIndex":0,"lastJSONMessageByChannel":{}})");
    context.lastJSONMessageByChannel.insert_or_assign(3, JSONValue::object({{"a", 1}}));
    context.encodingFormat = KnownStreamEncodingFormat::v1;
    context.lastJSONPatch = JSONPatch{3, JSONPatch::Operation::add, JSONPatch::Path::parse("/a"), JSONValue(1)};
    // Parsed back into a tree so that members are compared one by one, whatever their order in the
    // text. The channel number 3 becomes the string key "3", as JSON keys must be strings.
    const auto tree = JSONValue::parse(encoder.encode(EventSourceMessage<JSONValue>(context, "e", JSONValue(true))));
    const auto& message = *tree.object();
    EXPECT_EQ(message.at("event"), JSONValue("e"));
    EXPECT_EQ(message.at("data"), JSONValue(true));
    const auto& encoded = *message.at("parsingContext").object();
    EXPECT_EQ(encoded.at("encodingFormat"), JSONValue("v1"));
    EXPECT_EQ(encoded.at("lastJSONMessageByChannel"), JSONValue::object({{"3", JSONValue::object({{"a", 1}})}}));
    // The patch's own keyed form.
    EXPECT_EQ(encoded.at("lastJSONPatch"), test::keyedJSONValue(*context.lastJSONPatch));
    EXPECT_EQ(*encoded.at("lastJSONPatch").object()->at("o").string(), "add");
    EXPECT_EQ(*encoded.at("lastJSONPatch").object()->at("p").string(), "a");
}

}  // namespace event_source_message_tests
