/*
 * Pins down how the text of an event stream becomes classified lines. The first tests give single
 * lines to the owning type and to its view, and expect the same raw text, content and JSON flag
 * from both, or the same kind of failure. The later tests cut a body into pieces and compare the
 * lines that come out. Each splitting case takes three routes, the splitter fed by hand and the
 * line sequence read as views or as owned lines, and all must agree.
 */
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/EventSourceLine.h"
#include "nvk/EventSourceLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace nvk;

namespace event_source_line_tests {

using Line = EventSourceLine;

// The flag defaults to false, so only rows for lines that are themselves a JSON object set it.
struct ClassificationCase {
    std::string raw;
    Line::Content content;
    bool isJSON = false;
};

// The field name is the text before the first colon, matched exactly: a leading blank or a capital
// letter makes it unknown. One space after the colon is dropped from a value, while a comment
// keeps its space. A line without a colon is a name with an empty value.
TEST(EventSourceLineTests, everyKindOfLineIsClassifiedAndKeepsItsRawText) {
    // For example, "data:  [DONE]" loses one of its two spaces, and the remaining " [DONE]" no
    // longer equals the end marker, so it is ordinary data. White space is trimmed on both sides
    // only around a bare JSON object; "data:   two  " keeps its other blanks. A JSON payload after
    // "data:" does not set the flag, which describes the form of the line, not of its value.
    const std::vector<ClassificationCase> cases = {
        {"", Line::EmptyLine{}},
        {":", Line::Comment{""}},
        {": keep-alive", Line::Comment{" keep-alive"}},
        {"data:[DONE]", Line::Done{}},
        {"data: [DONE]", Line::Done{}},
        {"data:  [DONE]", Line::Data{" [DONE]"}},
        {"data: [done]", Line::Data{"[done]"}},
        {"data: [DONE] ", Line::Data{"[DONE] "}},
        {"data", Line::Data{""}},
        {"event", Line::Event{""}},
        {"[DONE]", Line::Unknown{"[DONE]", ""}},
        {"retry: 3000", Line::Retry{"3000"}},
        {"id: 42", Line::Id{"42"}},
        {"event: delta", Line::Event{"delta"}},
        {"foo: bar", Line::Unknown{"foo", "bar"}},
        {" data: x", Line::Unknown{" data", "x"}},
        {"Data: x", Line::Unknown{"Data", "x"}},
        {"data: a:b:c", Line::Data{"a:b:c"}},
        {"data:   two  ", Line::Data{"  two  "}},
        {R"({"a": 1, "b": "c:d"})", Line::Data{R"({"a": 1, "b": "c:d"})"}, true},
        {"  {\"a\":1}\t ", Line::Data{"{\"a\":1}"}, true},
        // U+00A0 and U+3000 are Unicode white space.
        {"\xC2\xA0{}\xE3\x80\x80", Line::Data{"{}"}, true},
        {"{}", Line::Data{"{}"}, true},
        {"{", Line::Unknown{"{", ""}},
        {R"({ "wss_url": "wss://x"})", Line::Data{R"({ "wss_url": "wss://x"})"}, true},
        {"data: {\"a\":1}", Line::Data{"{\"a\":1}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const Line line(c.raw);
        // The raw text stays untouched even where the content was trimmed.
        EXPECT_EQ(line.raw(), c.raw);
        EXPECT_EQ(line.content(), c.content);
        EXPECT_EQ(line.isLineDelimitedJSON(), c.isJSON);
        // Classified in place, and seen back as a view, the same.
        for (const auto& view : {EventSourceLineView(c.raw), line.view()}) {
            EXPECT_EQ(view.raw(), c.raw);
            EXPECT_EQ(view.content(), c.content);
            // Ties the enumerators of kind() to the order of the alternatives in Content:
            // reordering either one alone breaks this check.
            EXPECT_EQ(static_cast<std::size_t>(view.kind()), c.content.index());
            EXPECT_EQ(view.isLineDelimitedJSON(), c.isJSON);
        }
    }
}

TEST(EventSourceLineTests, theWebSocketUpgradeFailsWithTheWholeLineOnlyWhenExact) {
    // The field part is the text before the first colon, or the whole line
    // when it has none: the bare `{"wss_url"` is the instruction too.
    for (const std::string raw : {R"({"wss_url": "wss://socket.example/abc"})", R"({"wss_url")", R"({"wss_url":)"}) {
        try {
            (void)Line(raw);
            // Reached only when the constructor did not throw; the loop then goes on to the next
            // input.
            ADD_FAILURE() << "no error for " << raw;
        } catch (const Error& error) {
            const auto* payload = error.as<EventSourceLineError>();
            // Stops the test here, since the next line dereferences the pointer, which is null
            // when the error carries another payload.
            ASSERT_NE(payload, nullptr) << raw;
            EXPECT_EQ(std::get<EventSourceLineError::WebSocketUpgrade>(payload->value).raw, raw);
        }
        EXPECT_THROW((void)EventSourceLineView(raw), Error) << raw;
    }
    // A leading blank changes the field part: a JSON line instead.
    EXPECT_TRUE(Line(R"( {"wss_url": "wss://socket.example/abc"})").isLineDelimitedJSON());
    // Anything more or less than the exact ten characters is an unknown field.
    for (const std::string raw : {R"( {"wss_url")", R"({"wss_url" )", R"({"wss_ur")", R"({ "wss_url")"}) {
        // None of these has a colon or a closing brace, so the whole line becomes the name and the
        // value stays empty.
        EXPECT_EQ(Line(raw).content(), (Line::Content{Line::Unknown{raw, ""}})) << raw;
    }
}

// ---- splitting ------------------------------------------------------------

std::vector<std::string> split(const std::vector<std::string>& pieces,
                               std::size_t maximum = EventSourceLineSplitter::kDefaultMaximumLineLength) {
    EventSourceLineSplitter splitter(maximum);
    std::vector<std::string> lines;
    // Copies each line into an owned string, so the result does not depend on how long the
    // splitter keeps the bytes behind the view.
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& piece : pieces) {
        splitter.feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), collect);
    }
    // Hands over a last line that has no terminator: for "a\nb", feed delivers "a" and the "b"
    // comes from here.
    splitter.finish(collect);
    return lines;
}

// The same pieces as the body of a line sequence, read as views (owned
// copies taken at once) or as owned lines.
std::vector<std::string> sequenceLines(const std::vector<std::string>& pieces, bool views) {
    auto made = AsyncThrowingStream<BodyChunk>::makeStream();
    // All pieces are queued and the stream is finished before reading starts, so the blocking wait
    // below needs no other thread to produce input.
    for (const auto& piece : pieces) made.continuation.yield(BodyChunk(std::vector<std::uint8_t>(piece.begin(), piece.end())));
    made.continuation.finish();
    EventSourceLineSequence sequence{EventSourceLineSequence::Body(std::move(made.stream))};
    // The lambda captures nothing and takes its inputs by value: a coroutine keeps its parameters
    // in its own frame, whereas captures would live in the temporary lambda object.
    return blockingWait([](EventSourceLineSequence lines, bool asViews) -> Async<std::vector<std::string>> {
        std::vector<std::string> raws;
        auto it = lines.makeAsyncIterator();
        if (asViews) {
            while (auto line = co_await it.nextView()) raws.emplace_back(line->raw());
        } else {
            while (auto line = co_await it.next()) raws.push_back(line->raw());
        }
        co_return raws;
    }(std::move(sequence), views));
}

// The places where pieces are cut are part of the input: the same bytes cut differently must give
// the same lines.
struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

// A CR ends a line at once, and an LF right after it belongs to the same ending, even when a cut
// or an empty piece lies between. So "a\r", "b\r", "\r\n" gives "a", "b" and one empty line: the
// second CR in a row ends the empty line, and the LF adds nothing.
TEST(EventSourceLineTests, linesEndAtCRLFOrCRLFWhereverTheBodyIsCut) {
    // Some literals are split, as in "\xBF" "a", because a hex escape swallows every hex digit
    // that follows, and a and b are such digits. The NUL case passes its length explicitly, since
    // a string built from the bare literal would stop at the NUL. Each invalid sequence turns into
    // U+FFFD, the bytes EF BF BD; the two bytes of an incomplete mark yield a single one.
    const std::vector<SplitCase> cases = {
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF", {"data: [DONE]\r\n"}, {"data: [DONE]"}},
        {"blank CRLF line", {"a\r\n\r\nb\r\n"}, {"a", "", "b"}},
        {"CR then LF in the next piece", {"a\r", "\nb\n"}, {"a", "b"}},
        {"CR, empty piece, LF", {"a\r", "", "\nb"}, {"a", "b"}},
        {"CR CR is two ends", {"a\r\rb"}, {"a", "", "b"}},
        {"LF CR is two ends", {"a\n\rb"}, {"a", "", "b"}},
        {"line across pieces", {"da", "ta: x", "yz\n"}, {"data: xyz"}},
        {"last line without terminator", {"a\nb"}, {"a", "b"}},
        {"nothing", {}, {}},
        {"byte-order mark dropped", {"\xEF\xBB\xBF" "a\n"}, {"a"}},
        {"byte-order mark across pieces", {"\xEF", "\xBB", "\xBF" "a\n"}, {"a"}},
        {"only one mark dropped", {"\xEF\xBB\xBF\xEF\xBB\xBF" "a"}, {"\xEF\xBB\xBF" "a"}},
        {"a mark later is text", {"a\n\xEF\xBB\xBF" "b"}, {"a", "\xEF\xBB\xBF" "b"}},
        {"half a mark is text", {"\xEF\xBB" "a\n"}, {"\xEF\xBF\xBD" "a"}},
        {"invalid UTF-8 replaced", {"a\xFF" "b\n"}, {"a\xEF\xBF\xBD" "b"}},
        // A piece's whole lines are checked at once; a failing check falls
        // back to each line, and the lines around the piece's edges are
        // checked on their own.
        {"invalid UTF-8 in a later line of the piece", {"a\nb\xFF\nc\n"}, {"a", "b\xEF\xBF\xBD", "c"}},
        {"a character cut between pieces", {"\xC3\xA9\n\xC3", "\xA9" "b\n"}, {"\xC3\xA9", "\xC3\xA9" "b"}},
        {"invalid UTF-8 in the tail of a piece", {"a\n\xFF", "b\nc\n"}, {"a", "\xEF\xBF\xBD" "b", "c"}},
        {"CR ending a piece, a line next", {"a\r", "b\r", "\r\n"}, {"a", "b", ""}},
        {"NUL is text", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.pieces), c.lines);
        EXPECT_EQ(sequenceLines(c.pieces, true), c.lines);
        EXPECT_EQ(sequenceLines(c.pieces, false), c.lines);
    }
}

// The terminator does not count towards the bound: "abcd\n" fits into 4. The failing inputs all
// hold five characters: whole in one piece, gathered as 2 + 3 without a terminator, and gathered
// as 3 + 2 with one.
TEST(EventSourceLineTests, aLineBeyondTheBoundFailsWhetherWholeOrGathered) {
    EXPECT_EQ(split({"abcd\n"}, 4), (std::vector<std::string>{"abcd"}));
    for (const auto& pieces : std::vector<std::vector<std::string>>{{"abcde\n"}, {"ab", "cde"}, {"abc", "de\n"}}) {
        try {
            (void)split(pieces, 4);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            // The payload type is checked as well, so an Error thrown for another reason does not
            // pass.
            EXPECT_NE(error.as<EventSourceLineSplitter::LineTooLongError>(), nullptr);
        }
    }
}

}  // namespace event_source_line_tests
