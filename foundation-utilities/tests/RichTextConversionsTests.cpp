/*
 * Tests conversions between attributed strings and plain text, RTF and HTML, including attachments
 * that can describe themselves as text. Small helpers build strings with attachments between two
 * letters, and the results are compared as text or searched for fragments. The last two tests
 * import very deeply nested HTML and check that the text survives with the formatting of its outer
 * elements.
 */
#include "nvk/Error.h"
#include "nvk/RichTextConversions.h"
#include "nvk/TextRepresentableTextAttachment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rich_text_conversions_tests {

using nvk::Attributes;
using nvk::NSAttributedString;
using nvk::NSMutableAttributedString;

// An attachment that offers a text form. Built with nullopt it still has the interface but no text
// to give, which is a different case from a plain NSTextAttachment, which lacks the interface.
class PlainAttachment : public nvk::NSTextAttachment, public nvk::TextRepresentableTextAttachment {
public:
    explicit PlainAttachment(std::optional<std::string> text) : text_(std::move(text)) {}
    std::optional<std::string> textRepresentation() const override { return text_; }
    std::optional<std::string> htmlRepresentation() const override { return std::nullopt; }

private:
    std::optional<std::string> text_;
};

NSAttributedString withAttachments(std::initializer_list<std::optional<std::string>> attachments) {
    NSMutableAttributedString s("a");
    for (const auto& text : attachments) {
        // "<image>" is a marker within these tests for an attachment without the text interface.
        // The optional is tested first because nullopt is also a valid entry and must not be
        // dereferenced.
        if (text && *text == "<image>") {
            s.append(NSAttributedString::withAttachment(std::make_shared<nvk::NSTextAttachment>()));
        } else {
            s.append(NSAttributedString::withAttachment(std::make_shared<PlainAttachment>(text)));
        }
    }
    s.append(NSAttributedString("b"));
    return s;
}

TEST(RichTextConversionsTests, EmptinessAndAttachmentStrings) {
    EXPECT_TRUE(nvk::isEmpty(NSAttributedString()));
    auto attachment = std::make_shared<nvk::NSTextAttachment>();
    const Attributes link{{std::string(nvk::kLinkAttributeName), std::string("u")}};
    const NSAttributedString s = nvk::attachmentString(attachment, link);
    EXPECT_FALSE(nvk::isEmpty(s));
    EXPECT_EQ(s.utf16(), std::u16string(1, nvk::kAttachmentCharacter));
    Attributes expected = link;
    expected.emplace(std::string(nvk::kAttachmentAttributeName), attachment);
    nvk::NSRange whole;
    // The call also fills whole with the range over which these attributes hold, checked next to
    // be the single attachment character.
    EXPECT_EQ(s.attributes(0, &whole), expected);
    EXPECT_EQ(whole, (nvk::NSRange{0, 1}));
}

TEST(RichTextConversionsTests, ReplacesDescribedAttachmentsWithTheirText) {
    struct Case {
        const char* name;
        NSAttributedString text;
        std::string plain;
        bool changed;
    };
    // The row with "1" and "22" puts two attachments side by side with texts of different lengths,
    // so replacing one shifts what follows it. Attachments with no text keep their U+FFFC
    // character and do not count as a change.
    const Case cases[] = {
        {"one with text", withAttachments({"[pic]"}), "a[pic]b", true},
        {"two side by side", withAttachments({"1", "22"}), "a122b", true},
        {"no text representation", withAttachments({std::nullopt}), "a\uFFFCb", false},
        {"not describable", withAttachments({"<image>"}), "a\uFFFCb", false},
        {"none", NSAttributedString("ab"), "ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [copy, changed] = nvk::replacingTextAttachmentsWithText(c.text);
        EXPECT_EQ(copy.string(), c.plain);
        EXPECT_EQ(changed, c.changed);
        if (!changed) {
            // Compares the whole attributed string, so attributes must be untouched as well as the
            // characters.
            EXPECT_EQ(copy, c.text);
        }
        EXPECT_EQ(nvk::plainString(c.text), c.plain);
    }
    // The replacement text is text, not an attachment.
    const auto replaced = nvk::replacingTextAttachmentsWithText(withAttachments({"[pic]"})).first;
    // The text is now a[pic]b, so index 2 is the p, inside the replacement.
    EXPECT_EQ(replaced.attribute(nvk::kAttachmentAttributeName, 2), nullptr);
}

TEST(RichTextConversionsTests, RemovesStyleBlocks) {
    // A block goes together with its content, but an opening tag without its end, or an end tag
    // alone, is left as it stands.
    const std::pair<const char*, const char*> cases[] = {
        {"a<style type=\"text/css\">p {}</style>b", "ab"},
        {"a<style>x</style>b<style>y</style>c", "abc"},
        {"a<style>unterminated", "a<style>unterminated"},
        {"a</style>b", "a</style>b"},
        {"<style>x</style><style>y</style>b<style>z</style>", "b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(nvk::removingStyleBlocks(in), out) << in;
}

TEST(RichTextConversionsTests, CopiesAsRTFAndHTML) {
    const NSAttributedString text = withAttachments({"[pic]"});
    const std::string rtf = nvk::rtfData(text);
    // The attachment's text appears in the RTF, so the replacement takes place on the way out.
    EXPECT_NE(rtf.find("a[pic]b"), std::string::npos) << rtf;

    const std::string html = nvk::htmlString(NSAttributedString("x < y"));
    EXPECT_EQ(html.find("<style"), std::string::npos);
    EXPECT_NE(html.find("<p>x &lt; y</p>"), std::string::npos) << html;

    // A high surrogate with no low half has no valid UTF-8 form, so the conversion must throw and
    // not emit damaged text.
    const NSAttributedString unpaired(std::u16string(u"\xD800"));
    EXPECT_THROW(nvk::htmlString(unpaired), nvk::Error);
}

TEST(RichTextConversionsTests, ReadsHTMLIntoEitherClass) {
    const NSAttributedString s = nvk::attributedStringWithHTML("<p>Hi <b>there</b></p>");
    EXPECT_EQ(s.string(), "Hi there\n");
    NSMutableAttributedString m = nvk::mutableAttributedStringWithHTML("<p>Hi <b>there</b></p>");
    EXPECT_EQ(m, s);
    m.append(NSAttributedString("!"));
    // The paragraph's newline is part of the text, so the appended mark lands after it.
    EXPECT_EQ(m.string(), "Hi there\n!");
    // Round trip through the copy form keeps the text and the list.
    const NSAttributedString list = nvk::attributedStringWithHTML("<ul><li>one</li><li>two</li></ul>");
    const std::string html = nvk::htmlString(list);
    EXPECT_NE(html.find("<ul><li>\n<p>one</p>\n</li><li>\n<p>two</p>\n</li></ul>"), std::string::npos) << html;
    EXPECT_EQ(nvk::attributedStringWithHTML(html).string(), "one\ntwo\n");
}

// However deep the nesting, the last word arrives, or the import fails:
// never the part before a deep point reported as the whole.
// Tags nested past the parser's depth limit and then end tags that close
// nothing (each of which the parser would search its whole nesting for)
// read as their text, deep text and what follows the nesting included;
// content that is not read stays unread however deep.
TEST(RichTextConversionsTests, DeepNestingAndUnmatchedEndTagsKeepTheText) {
    const auto repeated = [](std::string_view piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += piece;
        return out;
    };
    const struct {
        std::string label;
        std::string html;
        // An empty text marks the row that is checked by counting its letters instead of by
        // equality.
        std::string text;
    } cases[] = {
        {"bold tags, then unmatched ends", repeated("<b>", 40000) + "x" + repeated("</i>", 40000), "x"},
        {"divisions, then unmatched ends", repeated("<div>", 40000) + "x" + repeated("</span>", 40000), "x"},
        {"text at every level, closed", repeated("<div>q", 1000) + repeated("</div>", 1000) + "after", ""},
        {"unread content deep down", repeated("<div>", 300) + "<svg><text>no</text></svg><script>no</script>yes",
         "yes"},
        {"attributes holding tags", repeated("<span title='<div>'>", 300) + "z" + repeated("</span>", 300) + "end",
         "zend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = nvk::attributedStringWithHTML(c.html).string();
        if (!c.text.empty()) {
            // Closing blocks may add newlines at the end, and how many is not the point here, so
            // they are trimmed before comparing.
            const auto last = text.find_last_not_of('\n');
            EXPECT_EQ(text.substr(0, last + 1), c.text);
        } else {
            // One q sits at each of the 1000 levels, so a lost level shows in the count.
            EXPECT_EQ(std::count(text.begin(), text.end(), 'q'), 1000);
            EXPECT_NE(text.find("after"), std::string::npos);
        }
    }
    // The bold of the outer elements stays on the word.
    const auto s = nvk::attributedStringWithHTML(repeated("<b>", 40000) + "x" + repeated("</i>", 40000));
    const auto* font = s.attribute(nvk::kFontAttributeName, 0);
    // The attribute is a variant, so get_if gives null if it holds something other than a font,
    // and a missing attribute is handled before it.
    const auto* traits = font ? std::get_if<nvk::RichTextFont>(font) : nullptr;
    EXPECT_TRUE(traits && traits->has(nvk::RichTextFont::kBoldTrait));
}

TEST(RichTextConversionsTests, DeeplyNestedHTMLKeepsItsLastWord) {
    const struct {
        const char* open;
        // Whether the word should come out bold. The kinds marked false also catch bold appearing
        // where no element asked for it.
        bool bold;
    } kinds[] = {{"<div>", false}, {"<ul><li>", false}, {"<b>", true}, {"<blockquote><i>", false}};
    for (const auto& kind : kinds) {
        // The depths cluster around 256, to catch a step at that boundary, and then go far past
        // it.
        for (const int depth : {250, 255, 256, 257, 300, 5000, 50000}) {
            SCOPED_TRACE(std::string(kind.open) + " x " + std::to_string(depth));
            std::string html = "<p>before</p>";
            for (int i = 0; i < depth; ++i) html += kind.open;
            html += "needle";
            NSAttributedString s;
            // A refused import passes if it carries this domain and code; the depth is then done,
            // as there is no text to check.
            try {
                s = nvk::attributedStringWithHTML(html);
            } catch (const nvk::Error& error) {
                EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
                EXPECT_EQ(error.code(), 259);
                continue;
            }
            const std::string text = s.string();
            EXPECT_EQ(text.substr(0, 7), "before\n");
            // "before\n" is 7 bytes and "needle" 6. With fewer than 13 the subtraction of 6 below
            // could wrap around or reach into the first paragraph.
            ASSERT_GE(text.size(), 13u);
            const auto end = text.find_last_not_of('\n') + 1;
            EXPECT_EQ(text.substr(end - 6, 6), "needle");
            // Flattened into its ancestors, the word keeps their formatting.
            const auto* font = s.attribute(nvk::kFontAttributeName, s.length() - 2);
            const auto* traits = font ? std::get_if<nvk::RichTextFont>(font) : nullptr;
            EXPECT_EQ(traits && traits->has(nvk::RichTextFont::kBoldTrait), kind.bold);
        }
    }
}

}  // namespace rich_text_conversions_tests
