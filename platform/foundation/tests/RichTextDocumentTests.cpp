/*
 * Checks the export of attributed strings to HTML and RTF and the reading of HTML back into
 * attributed strings. Writer tests build a string run by run, export its whole range with data()
 * and compare the markup. Reader tests parse literal HTML, then look at the text and at the
 * attributes found at chosen locations. Round-trip tests feed exported HTML to the reader, so
 * writer and reader must agree on details such as the line feed after an opening pre tag. The
 * tests share only the small helpers at the top and can run in any order.
 */
#include "nvk/Error.h"
#include "nvk/NSAttributedString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace rich_text_document_tests {

using nvk::Attributes;
using nvk::DocumentType;
using nvk::RichTextFont;
using nvk::NSAttributedString;
using nvk::NSMutableAttributedString;
using nvk::PresentationIntent;
using Kind = PresentationIntent::Kind;

// Cuts out what stands between the body tags, so that the cases need not repeat the document's
// head. The 6 is the length of the opening tag. If a tag is missing, the marker text returned
// equals no expected body, and the failed comparison shows the cause.
std::string body(const NSAttributedString& s) {
    const std::string html = s.data({0, s.length()}, DocumentType::html);
    const auto open = html.find("<body>");
    const auto close = html.find("</body>");
    if (open == std::string::npos || close == std::string::npos) return "<no body>";
    return html.substr(open + 6, close - open - 6);
}

// Only the traits vary: the tests that use this look at bold, italic and the like, not at the
// font's other fields.
Attributes fontAttributes(std::uint32_t traits) {
    return {{std::string(nvk::kFontAttributeName), RichTextFont{"", 0, traits, std::nullopt}}};
}

NSAttributedString read(const std::string& html) { return NSAttributedString::fromData(html); }

// Null stands both for a missing attribute and for one that holds another type, since get_if on
// the variant gives null then. Callers keep s in a variable while they use the pointer.
const PresentationIntent* intentAt(const NSAttributedString& s, std::size_t location) {
    const auto* value = s.attribute(nvk::kPresentationIntentAttributeName, location);
    return value ? std::get_if<PresentationIntent>(value) : nullptr;
}

TEST(HTMLWriterTests, WritesParagraphsAndInlineMarkup) {
    NSMutableAttributedString styled("bold", fontAttributes(RichTextFont::kBoldTrait));
    styled.append(NSAttributedString(" and "));
    // The address holds an ampersand and quotes because escaping differs by place: inside the href
    // a quote must become an entity or it would end the attribute, while in the "escaped text"
    // case the quotes stay as they are.
    styled.append(NSAttributedString("link", {{std::string(nvk::kLinkAttributeName), std::string("https://h/?a=1&b=\"2\"")}}));
    NSMutableAttributedString colored("red", {{std::string(nvk::kForegroundColorAttributeName), nvk::Color{1, 0, 0, 1}}});

    struct Case {
        const char* name;
        NSAttributedString text;
        std::string body;
    };
    // A line feed ends a paragraph rather than separating two, so "one\ntwo\n" gives two
    // paragraphs and not a third, empty one. In "a\n\nb" the second line feed ends a paragraph
    // without text, which is written with a line break inside it. The colour's components run from
    // 0 to 1, so {1, 0, 0} becomes ff0000.
    const Case cases[] = {
        {"empty", NSAttributedString(), "\n"},
        {"escaped text", NSAttributedString("a<b & \"c\">"), "\n<p>a&lt;b &amp; \"c\"&gt;</p>\n"},
        {"paragraphs, the last line feed ends the last one", NSAttributedString("one\ntwo\n"),
         "\n<p>one</p>\n<p>two</p>\n"},
        {"an empty paragraph", NSAttributedString("a\n\nb"), "\n<p>a</p>\n<p><br></p>\n<p>b</p>\n"},
        {"placeholder characters pass unchanged", NSAttributedString("[[[LIST:12:ab09]]]"),
         "\n<p>[[[LIST:12:ab09]]]</p>\n"},
        {"non-ASCII as UTF-8", NSAttributedString("\u00e9\U0001F600"), "\n<p>\u00e9\U0001F600</p>\n"},
        {"inline markup per run", styled, "\n<p><b>bold</b> and <a href=\"https://h/?a=1&amp;b=&quot;2&quot;\">link</a></p>\n"},
        {"colour", colored, "\n<p><span style=\"color: #ff0000\">red</span></p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.text), c.body);
    }
}

TEST(HTMLWriterTests, FailsOnAnUnpairedSurrogate) {
    // A low surrogate with no high one before it encodes no character and has no UTF-8 form, so
    // the export has to throw rather than write something else.
    const NSAttributedString s(std::u16string(u"a\xDC00"));
    try {
        s.data({0, s.length()}, DocumentType::html);
        // Reached only when data() returns normally; without it the test would pass although
        // nothing was thrown.
        FAIL() << "expected a failure";
    } catch (const nvk::Error& e) {
        EXPECT_EQ(e.domain(), nvk::kCocoaErrorDomain);
        EXPECT_EQ(e.code(), 517);
    }
}

// Each run is written as a group in braces, so its formatting ends with it. The searches below
// look for one run each, and the brace count at the end covers the whole output, including the
// attachment's run, whose own text is not compared.
TEST(RTFWriterTests, EscapesAndFormats) {
    NSMutableAttributedString s("a{b}\\c\t", fontAttributes(RichTextFont::kBoldTrait));
    s.append(NSAttributedString("\u00e9\U0001F600\n"));
    s.append(NSAttributedString("x", {{std::string(nvk::kLinkAttributeName), std::string("https://h/\"q\"")}}));
    s.append(NSAttributedString::withAttachment(std::make_shared<nvk::NSTextAttachment>()));
    const std::string rtf = s.data({0, s.length()}, DocumentType::rtf);

    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
    EXPECT_NE(rtf.find("{\\b a\\{b\\}\\\\c\\tab }"), std::string::npos) << rtf;
    // RTF writes a UTF-16 unit as a signed 16-bit decimal followed by a substitute character, here
    // "?". U+1F600 is the pair D83D DE00, or 55357 and 56832; less 65536 these are -10179 and
    // -8704. U+00E9 fits as 233.
    EXPECT_NE(rtf.find("{ \\u233?\\u-10179?\\u-8704?\\par\n}"), std::string::npos) << rtf;
    // The address stands in quotes inside the field instruction, so a quote of its own is written
    // as the hex escape 22 and cannot end it early.
    EXPECT_NE(rtf.find("{\\field{\\*\\fldinst{HYPERLINK \"https://h/\\'22q\\'22\"}}{\\fldrslt { x}}}"), std::string::npos)
        << rtf;
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "}\n");
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // Skips the character after a backslash, so that an escaped brace from the text is not
        // counted as opening or closing a group.
        if (rtf[i] == '\\') ++i;
        else if (rtf[i] == '{') ++depth;
        else if (rtf[i] == '}') --depth;
        // A final depth of 0 alone would also accept a closing brace that comes before its opening
        // one.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(HTMLReaderTests, ReadsTextAndWhiteSpaceAsABrowserShowsIt) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Whether a line feed ends the text depends on what holds it. Bare text at the start gets one,
    // while text that starts in an inline element, follows a block or stands directly in an
    // explicit body gets none. In "pre" a CR LF pair counts as one line break, and the first break
    // after the tag is dropped, so two pairs before x leave one. Table cells are parted by tabs
    // and rows end with line feeds.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain\n"},  // loose text is an implied paragraph
        {"<p>one</p><p>two</p>", "one\ntwo\n"},
        {"<p>  a \n\t b  </p>", "a b\n"},
        {"<b>a</b> <i>b</i>", "a b"},
        {"a<br>b", "a\nb\n"},
        {"<pre>  x\r\n  y</pre>", "  x\n  y\n"},
        {"<pre>\r\n\r\nx</pre>", "\nx\n"},
        {"&amp;&lt;&eacute;&#x1F600;", "&<\u00e9\U0001F600\n"},
        {"<head><title>t</title><style>p{}</style></head><body>x<script>alert(1)</script></body>", "x"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc\n"},
        {"<div><div>nested</div></div>after", "nested\nafter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(read(c.html).string(), c.text);
    }
}

TEST(HTMLReaderTests, ReadsInlineMarkupAsAttributes) {
    // Each element holds one letter, so the location in "bicusagr" is also the element's position:
    // 0 for b, 5 for the link, 7 for the font element.
    const NSAttributedString s = read(
        "<b>b</b><i>i</i><code>c</code><u>u</u><s>s</s><a href=\"https://h/\">a</a>"
        "<span style=\"color: #00ff00; font-weight: bold\">g</span><font color=\"red\">r</font>");
    ASSERT_EQ(s.string(), "bicusagr");
    // Gives 0 where there is no font. The checks compare the whole trait set, so a trait leaking
    // over from a neighbouring element fails them too.
    const auto font = [&](std::size_t i) {
        const auto* v = s.attribute(nvk::kFontAttributeName, i);
        return v ? std::get<RichTextFont>(*v).symbolicTraits : 0u;
    };
    EXPECT_EQ(font(0), RichTextFont::kBoldTrait);
    EXPECT_EQ(font(1), RichTextFont::kItalicTrait);
    EXPECT_EQ(font(2), RichTextFont::kMonoSpaceTrait);
    EXPECT_NE(s.attribute(nvk::kUnderlineStyleAttributeName, 3), nullptr);
    EXPECT_NE(s.attribute(nvk::kStrikethroughStyleAttributeName, 4), nullptr);
    EXPECT_EQ(std::get<std::string>(*s.attribute(nvk::kLinkAttributeName, 5)), "https://h/");
    EXPECT_EQ(std::get<nvk::Color>(*s.attribute(nvk::kForegroundColorAttributeName, 6)), (nvk::Color{0, 1, 0, 1}));
    // One style attribute has to yield two results at this location: the colour checked above and
    // the bold trait.
    EXPECT_EQ(font(6), RichTextFont::kBoldTrait);
    EXPECT_EQ(std::get<nvk::Color>(*s.attribute(nvk::kForegroundColorAttributeName, 7)), (nvk::Color{1, 0, 0, 1}));
}

TEST(HTMLReaderTests, ReadsBlocksAsPresentationIntents) {
    // The text is "T\na\nb\nc\nq\n", so the letters stand at 0, 2, 4, 6 and 8, each followed by
    // its block's line feed. The list starts at 3, which makes a item 3 and b item 4. The nested
    // list counts from 1 again, and its item c carries b and the outer list as further components.
    const NSAttributedString s =
        read("<h2>T</h2><ol start=\"3\"><li>a</li><li>b<ul><li>c</li></ul></li></ol><blockquote>q</blockquote>");
    ASSERT_EQ(s.string(), "T\na\nb\nc\nq\n");
    struct Case {
        std::size_t location;
        std::vector<std::pair<Kind, std::int64_t>> kinds;  // innermost first, with the value
    };
    const Case cases[] = {
        {0, {{Kind::header, 2}}},
        {1, {{Kind::header, 2}}},  // the line feed belongs to its block
        {2, {{Kind::listItem, 3}, {Kind::orderedList, 0}}},
        {4, {{Kind::listItem, 4}, {Kind::orderedList, 0}}},
        {6, {{Kind::listItem, 1}, {Kind::unorderedList, 0}, {Kind::listItem, 4}, {Kind::orderedList, 0}}},
        {8, {{Kind::blockQuote, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const PresentationIntent* intent = intentAt(s, c.location);
        ASSERT_NE(intent, nullptr);
        std::vector<std::pair<Kind, std::int64_t>> kinds;
        for (const auto& t : intent->components) kinds.emplace_back(t.kind, t.value);
        // Comparing whole vectors also checks the depth: an extra or a missing ancestor fails as a
        // wrong kind does.
        EXPECT_EQ(kinds, c.kinds);
    }
    // Items of one list share the list's identity; the items have their own.
    EXPECT_EQ(intentAt(s, 2)->components[1].identity, intentAt(s, 4)->components[1].identity);
    EXPECT_NE(intentAt(s, 2)->components[0].identity, intentAt(s, 4)->components[0].identity);
    // Components run innermost first, so the third one of c is the outer item b, which must be the
    // same item that the text b itself names.
    EXPECT_EQ(intentAt(s, 6)->components[2].identity, intentAt(s, 4)->components[0].identity);
}

TEST(HTMLReaderTests, ListContentOutsideItemsGetsItsOwnItem) {
    const NSAttributedString s = read("<ul>loose<li>a</li>tail <b>bold</b><h1>head</h1></ul>");
    ASSERT_EQ(s.string(), "loose\na\ntail bold\nhead\n");
    std::vector<std::int64_t> ordinals;
    // Has to differ from the first item's identity, or that item's ordinal would not be recorded.
    std::int64_t lastItem = -1;
    for (std::size_t i = 0; i < s.length(); ++i) {
        const PresentationIntent* intent = intentAt(s, i);
        ASSERT_NE(intent, nullptr) << i;
        // The list is the outermost component and so the last; its item stands just before it.
        // Counting from the end finds the item for "head" as well, where a header component comes
        // first.
        const auto& item = intent->components[intent->components.size() - 2];
        ASSERT_EQ(item.kind, Kind::listItem) << i;
        // Notes an ordinal only when the identity changes, so an item counts once however long it
        // is. "loose" is item 1 and a is item 2; the tail, the bold text and the heading share
        // item 3.
        if (item.identity != lastItem) ordinals.push_back(item.value);
        lastItem = item.identity;
    }
    EXPECT_EQ(ordinals, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(HTMLReaderTests, LoadsNoExternalEntities) {
    std::ifstream hostname("/etc/hostname");
    std::string secret;
    std::getline(hostname, secret);
    // Names the same local file in three ways: as an entity, an image and a frame. The
    // undeclared-looking reference must stay in the text as written.
    const NSAttributedString s = read(
        "<!DOCTYPE html [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><p>x&e;y</p>"
        "<img src=\"file:///etc/hostname\"><iframe src=\"file:///etc/hostname\"></iframe>");
    EXPECT_NE(s.string().find("x&e;y"), std::string::npos) << s.string();
    // If the file is absent or empty, the string is empty too, and find() would report an empty
    // string at position 0 of any text.
    if (!secret.empty()) {
        EXPECT_EQ(s.string().find(secret), std::string::npos) << s.string();
    }
}

// Nesting past the reader's depth is flattened into the ancestor there:
// the text and the ancestor's formatting stay, blocks still end lines, a
// break still breaks, skipped elements stay skipped, and nothing deeper
// costs stack.
TEST(HTMLReaderTests, DeepNestingIsFlattenedIntoItsAncestor) {
    // The spans are left open, so inner sits 1000 levels down. The italic element is outermost;
    // its trait on the first character shows that the ancestor's formatting survives.
    const auto deep = [](const std::string& inner) {
        std::string html = "<i>";
        for (int i = 0; i < 1000; ++i) html += "<span>";
        return html + inner;
    };
    const struct {
        std::string inner;
        const char* text;
    } cases[] = {
        {"a<div>b</div>c", "a\nb\nc"},
        {"a<br>b", "a\nb"},
        {"a<script>hidden</script><style>p{}</style>b", "ab"},
        {"<p>a</p><ul><li>b</li></ul><b>c</b>", "a\nb\nc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        const NSAttributedString s = read(deep(c.inner));
        // Drops trailing line feeds before comparing, as these cases are about the text and the
        // breaks within it.
        EXPECT_EQ(s.string().substr(0, s.string().find_last_not_of('\n') + 1), c.text);
        const auto* font = s.attribute(nvk::kFontAttributeName, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(std::get<RichTextFont>(*font).has(RichTextFont::kItalicTrait));
    }
    std::string lists;
    // Three elements per round, none closed, make up to 60,000 levels. Counting the x characters
    // shows that no level's text was lost.
    for (int i = 0; i < 20000; ++i) lists += "<ul><li><b>x";
    const std::string text = read(lists).string();
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 20000);
}

// A start tag with thousands of attributes (read by the parser in time
// quadratic in their number) keeps the ones the reader reads, wherever
// they stand and however written, and the text after it stays; so does
// the text after such a tag in a document nested past the parser's depth.
TEST(HTMLReaderTests, TagsWithManyAttributesKeepWhatIsReadAndTheTextAfter) {
    const auto many = [](int count) {
        std::string attributes;
        for (int i = 0; i < count; ++i) attributes += " data-a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
        return attributes;
    };
    // The first href stands between 16,000 other attributes on either side, in capitals and single
    // quotes. The second must lose, since HTML keeps the first of two attributes with one name;
    // the style comes last of all.
    const std::string link = "<a" + many(16'000) + " HREF='https://h/'" + many(16'000) +
                             " href=\"https://later/\" style=\"color: #00ff00\">link</a> after";
    const NSAttributedString s = read("<p>before " + link + "</p><p>next</p>");
    EXPECT_EQ(s.string(), "before link after\nnext\n");
    const std::size_t at = s.string().find("link");
    EXPECT_EQ(std::get<std::string>(*s.attribute(nvk::kLinkAttributeName, at)), "https://h/");
    EXPECT_EQ(std::get<nvk::Color>(*s.attribute(nvk::kForegroundColorAttributeName, at)), (nvk::Color{0, 1, 0, 1}));
    // The link must end at its closing tag even though its start tag was so long.
    EXPECT_EQ(s.attribute(nvk::kLinkAttributeName, s.string().find("after")), nullptr);

    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<span>";
    // Here the attribute to keep comes first and without quotes, on a tag below 1000 open spans.
    const std::string text = read(deep + "<font color=red" + many(32'000) + ">red</font> after").string();
    EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1), "red after");
}

// A code block keeps its tabs, runs of spaces and indentation through
// export and import: a reader collapses white space everywhere but in "pre".
TEST(HTMLWriterTests, CodeBlocksRoundTripWithTheirWhiteSpace) {
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"<pre>a\tb</pre>", "a\tb\n"},
        {"<pre>def f():\n    return  1\n\n\tend</pre>", "def f():\n    return  1\n\n\tend\n"},
        {"<pre>\n\n  after an empty line</pre>", "\n  after an empty line\n"},
        {"<p>before  it</p><pre>a  b</pre><pre>\tc</pre><p>after</p>", "before it\na  b\n\tc\nafter\n"},
        {"<pre><b>x</b>\t<i>y</i>  &lt;z&gt;</pre>", "x\ty  <z>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const NSAttributedString first = read(c.html);
        ASSERT_EQ(first.string(), c.text);
        // The writer puts a line feed after the opening pre tag and the reader drops one there, so
        // a block that begins with an empty line keeps it.
        const NSAttributedString back = read(first.data({0, first.length()}, DocumentType::html));
        ASSERT_EQ(back.string(), first.string());
        for (std::size_t i = 0; i < back.length(); ++i) {
            const auto* before = intentAt(first, i);
            const auto* after = intentAt(back, i);
            ASSERT_TRUE(before && after) << i;
            // Compares the innermost kind at each location, so preformatted text that came back as
            // a plain paragraph would fail even with equal text.
            EXPECT_EQ(before->components.front().kind, after->components.front().kind) << i;
        }
    }
    EXPECT_EQ(body(read("<pre>a\tb\n  c</pre>")), "\n<pre>\na\tb\n  c</pre>\n");
}

TEST(HTMLReaderTests, RejectsOtherEncodingsAndReadsItsOwnOutput) {
    EXPECT_THROW(NSAttributedString::fromData("x", {DocumentType::html, 5}), nvk::Error);
    NSMutableAttributedString original("Title & more\n", fontAttributes(RichTextFont::kBoldTrait));
    original.append(NSAttributedString("plain <text>\n"));
    const NSAttributedString back = read(original.data({0, original.length()}, DocumentType::html));
    EXPECT_EQ(back.string(), original.string());
    const auto* font = back.attribute(nvk::kFontAttributeName, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(std::get<RichTextFont>(*font).has(RichTextFont::kBoldTrait));
    // The bold title and its line feed take locations 0 to 12, so 14 lies inside "plain", which
    // must have gained no font.
    EXPECT_EQ(back.attribute(nvk::kFontAttributeName, 14), nullptr);
}

}  // namespace rich_text_document_tests
