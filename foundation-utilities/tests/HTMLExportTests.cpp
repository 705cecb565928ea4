/*
 * Builds attributed strings whose runs carry presentation intents or attachments, exports them to
 * HTML and compares the result with exact markup. Rows of Block go through blocks(), which turns
 * each one into a run with its intent, and body() exports the string and keeps what lies between
 * the body tags. Lists, headings and described attachments are swapped in for placeholders, which
 * is why list and heading markup appears inside paragraph tags in the expected strings. The
 * remaining tests call attachment replacement, escaping and body extraction directly.
 */
#include "nvk/Error.h"
#include "nvk/HTMLExport.h"
#include "nvk/TextRepresentableTextAttachment.h"

#include <gtest/gtest.h>

namespace html_export_tests {

using nvk::Attributes;
using nvk::NSAttributedString;
using nvk::NSMutableAttributedString;
using nvk::PresentationIntent;
using IntentType = PresentationIntent::IntentType;

// An attachment that describes itself as text, as HTML, as both or as neither, depending on which
// arguments hold a value. It has both bases so that withAttachment can take it as an ordinary
// attachment while a cast still reaches the descriptions.
class DescribedAttachment : public nvk::NSTextAttachment, public nvk::TextRepresentableTextAttachment {
public:
    DescribedAttachment(std::optional<std::string> text, std::optional<std::string> html)
        : text_(std::move(text)), html_(std::move(html)) {}
    std::optional<std::string> textRepresentation() const override { return text_; }
    std::optional<std::string> htmlRepresentation() const override { return html_; }

private:
    std::optional<std::string> text_;
    std::optional<std::string> html_;
};

// One run of text, which need not be a whole paragraph: a paragraph ends only at a line feed, so
// one heading can be spread over two blocks that repeat the same intent with different attributes.
struct Block {
    std::u16string text;
    std::vector<IntentType> intent;  // innermost first; empty for none
    Attributes attributes = {};
};

NSAttributedString blocks(const std::vector<Block>& parts) {
    NSMutableAttributedString out;
    for (const auto& part : parts) {
        Attributes attributes = part.attributes;
        // An empty list leaves the attribute out altogether, so the run has no intent rather than
        // an intent without components.
        if (!part.intent.empty()) {
            attributes.emplace(std::string(nvk::kPresentationIntentAttributeName), PresentationIntent(part.intent));
        }
        out.append(NSAttributedString(part.text, std::move(attributes)));
    }
    return out;
}

NSAttributedString attachment(std::optional<std::string> text, std::optional<std::string> html) {
    return NSAttributedString::withAttachment(std::make_shared<DescribedAttachment>(std::move(text), std::move(html)));
}

std::string body(const NSAttributedString& text) { return nvk::htmlBodyContent(nvk::htmlData(text)); }

// Items of list 1 (ordered or not), item identities from 10.
std::vector<Block> listItems(bool ordered, std::initializer_list<std::pair<const char16_t*, std::int64_t>> items) {
    std::vector<Block> out;
    std::int64_t id = 10;
    for (const auto& [text, ordinal] : items) {
        // The components go innermost first, so the item precedes its list. Two items become
        // listItem(1, 10) and listItem(2, 11) under list 1. A test that continues this list by
        // hand must use list identity 1 again and an item identity not yet taken here.
        out.push_back({text, {IntentType::listItem(ordinal, id++), ordered ? IntentType::orderedList(1) : IntentType::unorderedList(1)}});
    }
    return out;
}

std::vector<Block> operator+(std::vector<Block> a, const std::vector<Block>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Attributes kBold{{std::string(nvk::kFontAttributeName), nvk::RichTextFont{}.adding(nvk::RichTextFont::kBoldTrait)}};

TEST(HTMLExportTests, TextWithoutListsHeadingsOrDescribedAttachmentsIsTheWritersBytes) {
    // None of this text needs a fragment: the placeholder is only typed text, the attachment has
    // no description, and a block quote is neither a list nor a heading.
    NSMutableAttributedString text("plain [[[LIST:1]]] & <b>\n", kBold);
    text.append(NSAttributedString::withAttachment(std::make_shared<nvk::NSTextAttachment>()));
    text.append(NSAttributedString(std::u16string(u"\n"),
                                   {{std::string(nvk::kPresentationIntentAttributeName),
                                     PresentationIntent({IntentType::blockQuote(4)})}}));
    // The whole document is compared, not just the body, so a change to the head or to the
    // escaping would show up as well.
    EXPECT_EQ(nvk::htmlData(text), text.data({0, text.length()}, nvk::DocumentType::html));
}

// Code blocks, alone and inside a list item, keep their tabs and
// indentation through export and import.
TEST(HTMLExportTests, CodeBlocksKeepTheirWhiteSpaceThroughExportAndImport) {
    // Both runs carry identity 2, which makes them two lines of one code block.
    const std::vector<Block> code = {{u"a\tb\n", {IntentType::codeBlock(std::nullopt, 2)}},
                                     {u"    indented  twice\n", {IntentType::codeBlock(std::nullopt, 2)}}};
    const std::vector<Block> inItem = {
        {u"item\n", {IntentType::listItem(1, 10), IntentType::unorderedList(1)}},
        {u"\tx  y\n", {IntentType::codeBlock(std::nullopt, 11), IntentType::listItem(1, 10), IntentType::unorderedList(1)}}};
    for (const auto& parts : {code, inItem}) {
        const NSAttributedString text = blocks(parts);
        SCOPED_TRACE(body(text));
        // Only the characters are compared after the HTML is read back. Tabs and repeated spaces
        // are what matters, as HTML normally collapses them.
        EXPECT_EQ(NSAttributedString::fromData(nvk::htmlData(text)).string(), text.string());
    }
}

// Runs are grouped by the identity of their list. The items on both sides of the run without
// intent belong to list 1 and share one <ul>, while an item of list 5 right after list 1 opens a
// second <ul>. In the nested row, B is item 1 of list 3 inside item 1 of list 1; A carries the
// same outer item identity 2, so both land in one outer <li>, with the ordered list after A's
// paragraph.
TEST(HTMLExportTests, WritesListsAndHeadings) {
    struct Case {
        const char* name;
        std::vector<Block> text;
        std::string body;
    };
    // The content of an item has the same form as a body, a line feed and then its paragraphs,
    // hence the <p> after each <li>. An ordered list takes its start from the ordinal of its first
    // item, so items 3 and 4 give start="3". The two runs of the level 2 heading share identity 9
    // and become one <h2>, with bold only around "Ti"; the line feed goes with the heading, so
    // "Body" follows in the same paragraph.
    const Case cases[] = {
        {"unordered list after a paragraph",
         std::vector<Block>{{u"Intro\n", {}}} + listItems(false, {{u"one\n", 1}, {u"two\n", 2}}),
         "\n<p>Intro</p>\n<p><ul><li>\n<p>one</p>\n</li><li>\n<p>two</p>\n</li></ul></p>\n"},
        {"ordered list starting at 3", listItems(true, {{u"c\n", 3}, {u"d\n", 4}}),
         "\n<p><ol start=\"3\"><li>\n<p>c</p>\n</li><li>\n<p>d</p>\n</li></ol></p>\n"},
        {"the list's placeholder takes its line feed, so it joins the next paragraph",
         listItems(false, {{u"a\n", 1}}) + std::vector<Block>{{u"after\n", {}}},
         "\n<p><ul><li>\n<p>a</p>\n</li></ul>after</p>\n"},
        {"runs of one list around a run without intent form one list",
         listItems(false, {{u"a\n", 1}}) + std::vector<Block>{{u"between\n", {}}} +
             std::vector<Block>{{u"b\n", {IntentType::listItem(2, 20), IntentType::unorderedList(1)}}},
         "\n<p><ul><li>\n<p>a</p>\n</li><li>\n<p>b</p>\n</li></ul></p>\n"},
        {"two lists side by side",
         listItems(false, {{u"a\n", 1}}) +
             std::vector<Block>{{u"b\n", {IntentType::listItem(1, 30), IntentType::unorderedList(5)}}},
         "\n<p><ul><li>\n<p>a</p>\n</li></ul><ul><li>\n<p>b</p>\n</li></ul></p>\n"},
        {"a list nested in an item",
         std::vector<Block>{
             {u"A\n", {IntentType::listItem(1, 2), IntentType::unorderedList(1)}},
             {u"B\n", {IntentType::listItem(1, 4), IntentType::orderedList(3), IntentType::listItem(1, 2),
                       IntentType::unorderedList(1)}}},
         "\n<p><ul><li>\n<p>A</p>\n<p><ol start=\"1\"><li>\n<p>B</p>\n</li></ol></p>\n</li></ul></p>\n"},
        {"heading of level 2 with inline markup",
         std::vector<Block>{{u"Ti", {IntentType::header(2, 9)}, kBold}, {u"tle\n", {IntentType::header(2, 9)}},
                            {u"Body\n", {}}},
         "\n<p><h2><b>Ti</b>tle</h2>Body</p>\n"},
        {"only the first paragraph of a heading",
         std::vector<Block>{{u"One\nTwo\n", {IntentType::header(1, 9)}}}, "\n<p><h1>One</h1></p>\n"},
        {"a heading inside a list item",
         std::vector<Block>{{u"H\n", {IntentType::header(3, 7), IntentType::listItem(1, 2), IntentType::unorderedList(1)}}},
         "\n<p><ul><li>\n<p><h3>H</h3></p>\n</li></ul></p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(blocks(c.text)), c.body);
    }
}

TEST(HTMLExportTests, WritesDescribedAttachmentsInline) {
    struct Case {
        const char* name;
        NSAttributedString attachment;
        std::string body;
    };
    // The first row has both descriptions and shows that HTML wins and is inserted without
    // escaping. Text is used only when there is no HTML, and its markup characters are escaped.
    // With neither, nothing appears between a and b.
    const Case cases[] = {
        {"HTML representation as it is", attachment("text", "<img src=\"x.png\">"), "\n<p>a<img src=\"x.png\">b</p>\n"},
        {"text representation escaped", attachment("1 < 2 & \"q\"", std::nullopt),
         "\n<p>a1 &lt; 2 &amp; &quot;q&quot;b</p>\n"},
        {"neither stays an attachment", attachment(std::nullopt, std::nullopt), "\n<p>ab</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSMutableAttributedString text("a");
        text.append(c.attachment);
        text.append(NSAttributedString("b"));
        EXPECT_EQ(body(text), c.body);
    }
    // An attachment inside a list item keeps the item's intent and is
    // written inside the item.
    NSMutableAttributedString item(blocks(listItems(false, {{u"x", 1}})));
    NSMutableAttributedString picture(attachment("pic", std::nullopt));
    // The attachment is a single character, covered by the range {0, 1}. Its intent must repeat
    // the identities 10 and 1 that listItems gave to the "x", so that both runs count as the same
    // item.
    picture.addAttribute(nvk::kPresentationIntentAttributeName,
                         PresentationIntent({IntentType::listItem(1, 10), IntentType::unorderedList(1)}), {0, 1});
    item.append(picture);
    EXPECT_EQ(body(item), "\n<p><ul><li>\n<p>xpic</p>\n</li></ul></p>\n");
}

TEST(HTMLExportTests, ReplacingAttachmentsNumbersByTheRewrittenLocation) {
    NSMutableAttributedString text(attachment("x", std::nullopt));
    text.append(NSAttributedString("ab"));
    text.append(attachment("y", std::nullopt));
    // The text so far is an attachment, "ab" and another attachment, so index 3 is the second
    // attachment. It is the only run here that has an intent.
    text.addAttribute(nvk::kPresentationIntentAttributeName, PresentationIntent({IntentType::paragraph(1)}), {3, 1});
    text.append(attachment(std::nullopt, std::nullopt));

    std::vector<std::pair<std::size_t, bool>> calls;
    const NSMutableAttributedString replaced = nvk::replacingAttachments(
        text, true,
        [&](const std::shared_ptr<nvk::NSTextAttachment>& a, std::size_t location,
            const std::optional<PresentationIntent>& intent) -> std::optional<NSAttributedString> {
            calls.emplace_back(location, intent.has_value());
            // Returning no value leaves the attachment character in place, as the trailing U+FFFC
            // in the result shows.
            if (!dynamic_cast<DescribedAttachment*>(a.get())->textRepresentation()) return std::nullopt;
            return NSAttributedString("XYZ");
        });
    // Locations count in the text as rewritten so far. Each replacement turns one character into
    // three and shifts what follows by two: the second attachment moves from 3 to 5 and the third
    // from 4 to 8.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, bool>>{{0, false}, {5, true}, {8, false}}));
    EXPECT_EQ(replaced.string(), "XYZabXYZ\uFFFC");

    calls.clear();
    nvk::replacingAttachments(text, false,
                              [&](const std::shared_ptr<nvk::NSTextAttachment>&, std::size_t location,
                                  const std::optional<PresentationIntent>& intent) -> std::optional<NSAttributedString> {
                                  calls.emplace_back(location, intent.has_value());
                                  return std::nullopt;
                              });
    // With false as the second argument the callback gets no intent, not even for the attachment
    // that has one. Nothing is replaced this time, so the locations are those of the source text.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, bool>>{{0, false}, {3, false}, {4, false}}));
}

// Text that looks like a placeholder stays text: the fragment goes where
// the list, heading or attachment is. Substituting at the first occurrence
// of a bare "[[[LIST:1]]]" would put the list into the user's sentence and
// leave the placeholder where the list belongs.
TEST(HTMLExportTests, TextThatLooksLikeAPlaceholderIsWrittenAsText) {
    // The typed text is 19 characters and a space, so the real attachment sits at location 20, the
    // very number the text names. If this text changes length, its number has to change too, or
    // the test no longer provokes the clash.
    NSMutableAttributedString withAttachment("[[[ATTACHMENT:20]]] ");
    withAttachment.append(attachment("pic", std::nullopt));
    withAttachment.append(NSAttributedString("\n"));

    struct Case {
        const char* name;
        NSAttributedString text;
        std::string body;
    };
    // The typed numbers match the real elements on purpose: listItems uses list identity 1, and
    // the heading has identity 9.
    const Case cases[] = {
        {"list", blocks(std::vector<Block>{{u"See [[[LIST:1]]] here\n", {}}} + listItems(false, {{u"item\n", 1}})),
         "\n<p>See [[[LIST:1]]] here</p>\n<p><ul><li>\n<p>item</p>\n</li></ul></p>\n"},
        {"heading", blocks({{u"[[[HEADING:9]]]\n", {}}, {u"Title\n", {IntentType::header(1, 9)}}}),
         "\n<p>[[[HEADING:9]]]</p>\n<p><h1>Title</h1></p>\n"},
        {"attachment", withAttachment, "\n<p>[[[ATTACHMENT:20]]] pic</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.text), c.body);
    }
}

TEST(HTMLExportTests, AWriterFailureFailsTheWholeExport) {
    // A high surrogate without its partner has no valid UTF-8 form, so the writer cannot encode
    // it. It is put once in a list item and once in a heading, because an error raised while such
    // a fragment is written must reach the caller instead of yielding a document with a gap.
    const std::u16string unpaired(1, u'\xD800');
    const NSAttributedString inItem =
        blocks(std::vector<Block>{{u"fine\n", {}}} + listItems(false, {{u"ok\n", 1}}) +
               std::vector<Block>{{u"bad" + unpaired + u"\n", {IntentType::listItem(2, 11), IntentType::unorderedList(1)}}});
    const NSAttributedString inHeading = blocks({{u"x" + unpaired + u"\n", {IntentType::header(1, 3)}}});
    for (const auto* text : {&inItem, &inHeading}) {
        try {
            nvk::htmlData(*text);
            ADD_FAILURE() << "expected the writer's failure";
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.domain(), nvk::kCocoaErrorDomain);
            EXPECT_EQ(e.code(), 517);
        }
    }
}

TEST(HTMLExportTests, EscapingAndBodyText) {
    // An ampersand is escaped even where it already starts an entity, so text typed as a&lt;b is
    // shown to the reader exactly like that. Characters beyond ASCII pass through unchanged.
    const std::pair<const char*, const char*> escapes[] = {
        {"", ""},
        {"a&lt;b", "a&amp;lt;b"},
        {"<\"'>&", "&lt;&quot;&#39;&gt;&amp;"},
        {"\u00e9", "\u00e9"},
    };
    for (const auto& [in, out] : escapes) EXPECT_EQ(nvk::htmlEscaped(in), out) << in;

    // The content ends at the first closing tag, so "y" is left out of the last row. A missing
    // tag, or a closing tag ahead of the opening one, gives an empty string.
    const std::pair<const char*, const char*> bodies[] = {
        {"<html><body>\n<p>x</p>\n</body></html>", "\n<p>x</p>\n"},
        {"<body></body>", ""},
        {"<p>no body</p>", ""},
        {"</body><body>", ""},
        {"<body>x</body>y</body>", "x"},
    };
    for (const auto& [in, out] : bodies) EXPECT_EQ(nvk::htmlBodyContent(in), out) << in;
}

}  // namespace html_export_tests
