#include "nvk/EventSourceLine.h"
#include "nvk/EventSourceLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace event_source_line_tests {

using Line = EventSourceLine;

struct ClassificationCase {
    std::string raw;
    Line::Content content;
    bool isJSON = false;
};

TEST(EventSourceLineTests, everyKindOfLineIsClassifiedAndKeepsItsRawText) {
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
        EXPECT_EQ(line.raw(), c.raw);
        EXPECT_EQ(line.content(), c.content);
        EXPECT_EQ(line.isLineDelimitedJSON(), c.isJSON);
    }
}

TEST(EventSourceLineTests, theWebSocketUpgradeFailsWithTheWholeLineOnlyWhenExact) {
    const std::string raw = R"({"wss_url": "wss://socket.example/abc"})";
    try {
        (void)Line(raw);
        FAIL() << "no error";
    } catch (const Error& error) {
        const auto* payload = error.as<EventSourceLineError>();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(std::get<EventSourceLineError::WebSocketUpgrade>(payload->value).raw, raw);
    }
    // A leading blank changes the field part: a JSON line instead.
    EXPECT_TRUE(Line(" " + raw).isLineDelimitedJSON());
}

// ---- splitting ------------------------------------------------------------

std::vector<std::string> split(const std::vector<std::string>& pieces,
                               std::size_t maximum = EventSourceLineSplitter::kDefaultMaximumLineLength) {
    EventSourceLineSplitter splitter(maximum);
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& piece : pieces) {
        splitter.feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), collect);
    }
    splitter.finish(collect);
    return lines;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

TEST(EventSourceLineTests, linesEndAtCRLFOrCRLFWhereverTheBodyIsCut) {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.pieces), c.lines);
    }
}

TEST(EventSourceLineTests, aLineBeyondTheBoundFailsWhetherWholeOrGathered) {
    EXPECT_EQ(split({"abcd\n"}, 4), (std::vector<std::string>{"abcd"}));
    for (const auto& pieces : std::vector<std::vector<std::string>>{{"abcde\n"}, {"ab", "cde"}, {"abc", "de\n"}}) {
        try {
            (void)split(pieces, 4);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_NE(error.as<EventSourceLineSplitter::LineTooLongError>(), nullptr);
        }
    }
}

}  // namespace event_source_line_tests
