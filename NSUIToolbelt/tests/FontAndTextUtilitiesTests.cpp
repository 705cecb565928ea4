/*
 * Exercises helpers that derive fonts, lay one font over a whole attributed string and swap a text
 * view's text while keeping its selection. Derived fonts are compared by descriptor, size and
 * Pango description, which pins both the traits and the font string made from them. The tests
 * share no state, as each builds its own fonts, strings or views.
 */
#include "nvk/FontAndTextUtilities.h"

#include <gtest/gtest.h>

namespace font_and_text_utilities_tests {

using namespace nvk;

TEST(FontAndTextUtilitiesTests, DerivedFonts) {
    const NSFont base = NSFont::systemFont(14);
    // Empty traits give the font itself, size and all.
    EXPECT_EQ(addingSymbolicTraits(base, 0, 30).fontDescriptor(), base.fontDescriptor());

    const NSFont italic = addingSymbolicTraits(base, NSFontDescriptor::traitItalic, 18);
    EXPECT_EQ(italic.pointSize(), 18);
    EXPECT_EQ(italic.pangoDescription(), "Sans Italic 18");
    // Traits already there stay as they are, at the new size.
    const NSFont again = addingSymbolicTraits(italic, NSFontDescriptor::traitItalic, 20);
    EXPECT_EQ(again.fontDescriptor().symbolicTraits(), italic.fontDescriptor().symbolicTraits());
    EXPECT_EQ(again.pointSize(), 20);
    // Without a size argument the derived font takes the size of its source, here 18.
    EXPECT_EQ(addingSymbolicTraits(italic, NSFontDescriptor::traitBold).pointSize(), 18);

    const NSFont mono = addingMonospaceTrait(base);
    EXPECT_EQ(mono.fontDescriptor().symbolicTraits() & 0x400u, 0x400u);
    EXPECT_EQ(mono.familyName(), "Monospace");
    EXPECT_EQ(mono.pointSize(), 14);

    // A font by family without a traits dictionary gets the weight and
    // keeps family and size.
    const NSFont named = *NSFont::make(NSFontDescriptor().withFamily("Serif").withSize(15), 0);
    // Guards the premise: if make filled in a traits dictionary, the weight check would no longer
    // cover a font without one.
    ASSERT_FALSE(named.fontDescriptor().traits());
    const NSFont heavy = withWeight(named, NSFont::Weight::bold());
    EXPECT_EQ(heavy.familyName(), "Serif");
    EXPECT_EQ(heavy.pointSize(), 15);
    EXPECT_EQ(heavy.pangoDescription(), "Serif Bold 15");
}

TEST(FontAndTextUtilitiesTests, SettingFontCoversEveryRunAndKeepsOtherAttributes) {
    // Three runs result: "plain " at 0 to 5 with no attributes, "bold" at 6 to 9 with font and
    // colour, and " tail" at 10 to 14 with a link.
    NSMutableAttributedString text("plain ");
    text.append(NSAttributedString("bold", {{std::string(kFontAttributeName), RichTextFont{"Serif", 20, RichTextFont::kBoldTrait, std::nullopt}},
                                            {std::string(kForegroundColorAttributeName), Color{1, 0, 0, 1}}}));
    text.append(NSAttributedString(" tail", {{std::string(kLinkAttributeName), std::string("https://example.org")}}));
    const NSFont font = NSFont::monospacedSystemFont(11, NSFont::Weight::regular());
    const NSAttributedString result = settingFont(text, font);
    EXPECT_EQ(result.string(), text.string());
    NSRange range;
    const auto* f = result.attribute(kFontAttributeName, 0, &range);
    ASSERT_TRUE(f);
    // The range is that of the run around index 0. It spans all 15 characters only if the same
    // font replaced the old one and filled the gaps.
    EXPECT_EQ(range, (NSRange{0, result.length()}));
    EXPECT_EQ(std::get<RichTextFont>(*f), richTextFont(font));
    // Index 7 lies in "bold" and 12 in " tail", the runs that carried the colour and the link.
    EXPECT_TRUE(result.attribute(kForegroundColorAttributeName, 7));
    EXPECT_TRUE(result.attribute(kLinkAttributeName, 12));
}

TEST(FontAndTextUtilitiesTests, ReplacingTextKeepsASensibleSelection) {
    struct Case {
        const char* what;
        const char* before;
        NSRange selection;
        const char* after;
        // Location and length after the swap. With {2, 3} selected and the text cut to "abc", the
        // start stays at 2 and one character remains, giving {2, 1}.
        NSRange expected;
        // The helper's return value, true only for the row where the caret has to move along with
        // the end of the text.
        bool changed;
    } cases[] = {
        {"caret at the end follows the end", "abc", {3, 0}, "abcdef", {6, 0}, true},
        {"selection inside stays", "abcdef", {1, 2}, "uvwxyz", {1, 2}, false},
        // The text system clips the selection to a shorter text itself, so
        // these need no new selection.
        {"selection past a shorter end is clipped", "abcdef", {2, 3}, "abc", {2, 1}, false},
        {"selection wholly past the end becomes the end", "abcdef", {4, 2}, "ab", {2, 0}, false},
        {"caret before the end of a longer text stays", "abc", {1, 0}, "abcdef", {1, 0}, false},
        {"caret in the middle stays", "abcdef", {2, 0}, "abc", {2, 0}, false},
    };
    for (const auto& c : cases) {
        auto view = NSTextView::make({0, 0, 100, 20});
        view->setString(c.before);
        // Has to follow setString, because the selection is a range within that text.
        view->setSelectedRange(c.selection);
        EXPECT_EQ(setAttributedTextPreservingSelection(*view, NSAttributedString(c.after)), c.changed) << c.what;
        EXPECT_EQ(view->selectedRange(), c.expected) << c.what;
        EXPECT_EQ(view->string(), c.after) << c.what;
    }
}

}  // namespace font_and_text_utilities_tests
