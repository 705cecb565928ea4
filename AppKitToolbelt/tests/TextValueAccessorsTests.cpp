/*
 * Checks setters that write to a text view only when the new value differs, and accessors that
 * read and write text fields. The returned flag tells whether a write took place; a skipped one
 * leaves the text, typing attributes and undo history as they were. The comparison covers just the
 * characters for text and just the font for typing attributes.
 */
#include "nvk/TextValueAccessors.h"

#include <gtest/gtest.h>

namespace text_value_accessors_tests {

using namespace nvk;

TEST(TextValueAccessorsTests, SetIfChangedLeavesEqualTextAlone) {
    auto view = NSTextView::make({0, 0, 200, 40});
    // Typing creates an undo step, and a real write clears it, so canUndo shows whether the view
    // was touched.
    view->insertText("Hello");
    ASSERT_TRUE(view->undoManager()->canUndo());
    EXPECT_FALSE(setTextIfChanged(*view, "Hello"));
    EXPECT_TRUE(view->undoManager()->canUndo());
    EXPECT_TRUE(setTextIfChanged(*view, "Bye"));
    EXPECT_EQ(view->text(), "Bye");
    EXPECT_FALSE(view->undoManager()->canUndo());

    // Characters decide: the same word in bold is no change.
    RichTextFont bold = richTextFont(NSFont::systemFont(13));
    bold.symbolicTraits |= RichTextFont::kBoldTrait;
    EXPECT_FALSE(setAttributedTextIfChanged(*view, NSAttributedString("Bye", {{std::string(kFontAttributeName), bold}})));
    // The bold font must not have slipped in with the skipped write.
    const auto* font = std::get_if<RichTextFont>(view->textStorage()->attribute(kFontAttributeName, 0));
    EXPECT_FALSE(font->has(RichTextFont::kBoldTrait));
    EXPECT_TRUE(setAttributedTextIfChanged(*view, NSAttributedString("Bold", {{std::string(kFontAttributeName), bold}})));
    EXPECT_TRUE(std::get_if<RichTextFont>(view->textStorage()->attribute(kFontAttributeName, 0))->has(RichTextFont::kBoldTrait));

    // Only the font entry decides for typing attributes.
    const Attributes before = view->typingAttributes();
    Attributes coloured = before;
    coloured.insert_or_assign(std::string(kForegroundColorAttributeName), Color{1, 0, 0, 1});
    EXPECT_FALSE(setTypingAttributesIfChanged(*view, coloured));
    // The new colour is dropped along with the rest, since the font is the same.
    EXPECT_EQ(view->typingAttributes(), before);
    Attributes larger = coloured;
    larger.insert_or_assign(std::string(kFontAttributeName), richTextFont(NSFont::systemFont(20)));
    EXPECT_TRUE(setTypingAttributesIfChanged(*view, larger));
    // Once the font differs, the whole set is written, and the colour refused above now arrives
    // too.
    EXPECT_EQ(view->typingAttributes(), larger);
    EXPECT_EQ(view->font()->pointSize(), 20);
    // An empty set has no font, which counts as a change, and the view then reports none.
    EXPECT_TRUE(setTypingAttributesIfChanged(*view, {}));
    EXPECT_FALSE(view->font());
}

TEST(TextValueAccessorsTests, MissingStorageAndTextFields) {
    auto view = NSTextView::make({0, 0, 200, 40});
    // Without a text storage: an empty text, and writes do nothing.
    view->textContainer()->setTextLayoutManager(nullptr);
    EXPECT_EQ(view->attributedText().length(), 0u);
    view->setAttributedText(NSAttributedString("lost"));
    EXPECT_EQ(view->text(), "");

    auto field = NSTextField::make();
    // A missing value is written as empty text, so reading it back gives an empty string.
    setText(*field, std::nullopt);
    EXPECT_EQ(text(*field), "");
    setAttributedText(*field, NSAttributedString("rich"));
    EXPECT_EQ(text(*field), "rich");
    setAttributedText(*field, std::nullopt);
    EXPECT_EQ(attributedText(*field).length(), 0u);
}

}  // namespace text_value_accessors_tests
