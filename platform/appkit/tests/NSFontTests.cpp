/*
 * Pins the Pango description that each font request resolves to, which makes family, weight,
 * slant, stretch and size checkable as one string. The first two tests go through the platform
 * font and its descriptors; the last goes through the declarative font, which resolves to the same
 * kind of object. Regular weight never shows in the string, so "Sans 13" also means regular.
 */
#include "nvk/Font.h"
#include "nvk/NSFont.h"

#include <gtest/gtest.h>

using nvk::Font;
using nvk::NSFont;
using nvk::NSFontDescriptor;

// Headline has the size of body and differs only in weight. The last row is a style name without
// an entry of its own, which falls back to body's 13 points.
TEST(NSFontTests, TextStylesMapToPangoDescriptions) {
    struct Case {
        NSFont::TextStyle style;
        const char* pango;
    } cases[] = {
        {NSFont::TextStyle::largeTitle(), "Sans 26"},   {NSFont::TextStyle::title1(), "Sans 22"},
        {NSFont::TextStyle::title2(), "Sans 17"},       {NSFont::TextStyle::title3(), "Sans 15"},
        {NSFont::TextStyle::headline(), "Sans Bold 13"}, {NSFont::TextStyle::body(), "Sans 13"},
        {NSFont::TextStyle::callout(), "Sans 12"},      {NSFont::TextStyle::subheadline(), "Sans 11"},
        {NSFont::TextStyle::footnote(), "Sans 10"},     {NSFont::TextStyle::caption1(), "Sans 10"},
        {NSFont::TextStyle::caption2(), "Sans 10"},     {NSFont::TextStyle{"NSCTFontNewUsage"}, "Sans 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSFont::preferredFont(c.style).pangoDescription(), c.pango) << c.style.rawValue;
}

TEST(NSFontTests, WeightsTraitsAndDesigns) {
    EXPECT_EQ(NSFont::systemFont(14, NSFont::Weight::bold()).pangoDescription(), "Sans Bold 14");
    EXPECT_EQ(NSFont::systemFont(14, NSFont::Weight::semibold()).pangoDescription(), "Sans Semi-Bold 14");
    // Pango has a weight named Thin below its Ultra-Light, and the lightest platform weight maps
    // to that one.
    EXPECT_EQ(NSFont::systemFont(14, NSFont::Weight::ultraLight()).pangoDescription(), "Sans Thin 14");
    EXPECT_EQ(NSFont::systemFont(14, {0.1}).pangoDescription(), "Sans 14");  // nearest named weight
    EXPECT_EQ(NSFont::monospacedSystemFont(12, NSFont::Weight::medium()).pangoDescription(), "Monospace Medium 12");
    auto digits = NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular());
    // Fixed-width digits are a property beside the family, which stays Sans, so the family alone
    // can't reveal them.
    EXPECT_TRUE(digits.hasMonospacedDigits());
    EXPECT_EQ(digits.familyName(), "Sans");

    auto body = NSFontDescriptor::preferredFontDescriptor(NSFont::TextStyle::body());
    auto italicBold = body.withSymbolicTraits(NSFontDescriptor::traitItalic | NSFontDescriptor::traitBold |
                                              NSFontDescriptor::traitCondensed);
    // A size of 0 keeps the descriptor's own, here body's 13. A positive size, as in the next
    // check, replaces it, and when both are 0 no font is made.
    EXPECT_EQ(NSFont::make(italicBold, 0)->pangoDescription(), "Sans Bold Italic Condensed 13");
    EXPECT_EQ(NSFont::make(body, 20)->pointSize(), 20);
    EXPECT_FALSE(NSFont::make(body.withSize(0), 0));

    EXPECT_EQ(NSFont::make(*body.withDesign(NSFontDescriptor::SystemDesign::serif()), 0)->familyName(), "Serif");
    EXPECT_EQ(NSFont::make(*body.withDesign(NSFontDescriptor::SystemDesign::monospaced()), 0)->familyName(),
              "Monospace");
    // The descriptor reports that it has no rounded design by returning nothing, so a result must
    // be tested before it is dereferenced.
    EXPECT_FALSE(body.withDesign(NSFontDescriptor::SystemDesign::rounded()));
    EXPECT_EQ(NSFont::make(body.withFamily("DejaVu Sans"), 0)->pangoDescription(), "DejaVu Sans 13");
}

TEST(FontTests, DeclarativeFontsResolve) {
    EXPECT_EQ(Font::system(14, Font::Weight::bold()).resolvedFont().pangoDescription(), "Sans Bold 14");
    EXPECT_EQ(Font::system(Font::TextStyle::headline).resolvedFont().pangoDescription(), "Sans Bold 13");
    EXPECT_EQ(Font::system(Font::TextStyle::caption, Font::Design::serif).resolvedFont().pangoDescription(),
              "Serif 10");
    // Here the rounded design falls back to Sans instead of failing as it does on a descriptor: a
    // declarative font still resolves.
    EXPECT_EQ(Font::system(17, Font::Weight::regular(), Font::Design::rounded).resolvedFont().pangoDescription(),
              "Sans 17");
    // The explicit weight and design replace those of the style, and only footnote's size of 10
    // remains.
    auto mono = Font::system(Font::TextStyle::footnote, Font::Design::monospaced, Font::Weight::semibold())
                    .monospacedFont();
    EXPECT_EQ(mono.resolvedFont().pangoDescription(), "Monospace Semi-Bold 10");
    EXPECT_TRUE(Font::system(Font::TextStyle::body).monospacedDigitFont().resolvedFont().hasMonospacedDigits());
}
