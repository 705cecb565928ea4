/*
 * Checks the mapping between declarative font values and their AppKit counterparts, and the
 * helpers that build preferred and monospaced fonts from them. Input that matches no named value
 * falls back to body, regular or standard instead of failing. Finished fonts are compared by
 * descriptor or by their Pango description, which shows family, weight, slant and size in one
 * string.
 */
#include "nvk/PlatformFonts.h"

#include <gtest/gtest.h>

using nvk::Font;
using nvk::NSFont;
using nvk::NSFontDescriptor;

// Runs each pair through both directions, so a style that maps forward but not back shows up. The
// names differ in two rows: title pairs with title1, and caption with caption1.
TEST(PlatformFontsTests, TextStylesBothWays) {
    struct Case {
        Font::TextStyle declarative;
        NSFont::TextStyle appKit;
    } cases[] = {
        {Font::TextStyle::largeTitle, NSFont::TextStyle::largeTitle()},
        {Font::TextStyle::title, NSFont::TextStyle::title1()},
        {Font::TextStyle::title2, NSFont::TextStyle::title2()},
        {Font::TextStyle::title3, NSFont::TextStyle::title3()},
        {Font::TextStyle::headline, NSFont::TextStyle::headline()},
        {Font::TextStyle::subheadline, NSFont::TextStyle::subheadline()},
        {Font::TextStyle::body, NSFont::TextStyle::body()},
        {Font::TextStyle::callout, NSFont::TextStyle::callout()},
        {Font::TextStyle::footnote, NSFont::TextStyle::footnote()},
        {Font::TextStyle::caption, NSFont::TextStyle::caption1()},
        {Font::TextStyle::caption2, NSFont::TextStyle::caption2()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nvk::textStyleFromFontTextStyle(c.declarative), c.appKit);
        EXPECT_EQ(nvk::fontTextStyleFromTextStyle(c.appKit), c.declarative);
    }
    // AppKit styles are open-ended strings, so an unknown name has to be accepted and reads as
    // body. The cast of 99 in the next line does the same for an enum value outside the table.
    EXPECT_EQ(nvk::fontTextStyleFromTextStyle({"NSCTFontSomethingNewUsage"}), Font::TextStyle::body);
    EXPECT_EQ(nvk::textStyleFromFontTextStyle(static_cast<Font::TextStyle>(99)), NSFont::TextStyle::body());
}

TEST(PlatformFontsTests, WeightsAndDesigns) {
    EXPECT_EQ(nvk::weightFromFontWeight(Font::Weight::semibold()), NSFont::Weight::semibold());
    EXPECT_EQ(nvk::weightFromFontWeight(Font::Weight::ultraLight()), NSFont::Weight::ultraLight());
    // Named weights are matched by value and not rounded to a neighbour: 0.35 matches none and
    // becomes regular, as does 0.1 in the other direction below.
    EXPECT_EQ(nvk::weightFromFontWeight({0.35}), NSFont::Weight::regular());
    EXPECT_EQ(nvk::fontWeightFromWeight(NSFont::Weight::black()), Font::Weight::black());
    EXPECT_EQ(nvk::fontWeightFromWeight({0.1}), Font::Weight::regular());
    EXPECT_EQ(nvk::systemDesignFromFontDesign(Font::Design::rounded), NSFontDescriptor::SystemDesign::rounded());
    EXPECT_EQ(nvk::systemDesignFromFontDesign(Font::Design::standard), NSFontDescriptor::SystemDesign::standard());
    EXPECT_EQ(nvk::systemDesignFromFontDesign(static_cast<Font::Design>(42)), NSFontDescriptor::SystemDesign::standard());
}

TEST(PlatformFontsTests, PreferredFontWithWeightDesignAndTraits) {
    // With no weight, the standard design and no traits, nothing may be altered, so the descriptor
    // equals that of the plain preferred font.
    auto plain = nvk::preferredFont(NSFont::TextStyle::body(), std::nullopt, NSFontDescriptor::SystemDesign::standard(), 0);
    EXPECT_EQ(plain.fontDescriptor(), NSFont::preferredFont(NSFont::TextStyle::body()).fontDescriptor());

    // Changing weight and design keeps the size of the text style, here 10 for footnote, and the
    // weight can be read back from the result.
    auto semibold = nvk::preferredFont(NSFont::TextStyle::footnote(), NSFont::Weight::semibold(),
                                       NSFontDescriptor::SystemDesign::monospaced(), 0);
    EXPECT_EQ(nvk::fontWeight(semibold), NSFont::Weight::semibold());
    EXPECT_EQ(semibold.pangoDescription(), "Monospace Semi-Bold 10");

    // No rounded face here: the weighted descriptor stays and the traits still apply.
    auto rounded = nvk::preferredFont(NSFont::TextStyle::body(), NSFont::Weight::bold(),
                                      NSFontDescriptor::SystemDesign::rounded(), NSFontDescriptor::traitItalic);
    EXPECT_EQ(rounded.pangoDescription(), "Sans Bold Italic 13");
    EXPECT_FALSE(rounded.fontDescriptor().design());

    // This overload takes the step that makes a font from a descriptor as an argument. Here that
    // step yields nothing, so the result is the plain preferred font: the heavy weight and the
    // bold trait are both dropped.
    auto fallback = nvk::detail::preferredFont(NSFont::TextStyle::title2(), NSFont::Weight::heavy(), std::nullopt,
                                               NSFontDescriptor::traitBold,
                                               [](const NSFontDescriptor&, double) { return std::nullopt; });
    EXPECT_EQ(fallback.fontDescriptor(), NSFont::preferredFont(NSFont::TextStyle::title2()).fontDescriptor());
}

TEST(PlatformFontsTests, WeightOfFontAndMonospaceTraits) {
    EXPECT_EQ(nvk::fontWeight(NSFont::preferredFont(NSFont::TextStyle::body())), NSFont::Weight::regular());
    // Reading the weight of a font gives the raw number back: 0.1 stays 0.1 and is not replaced by
    // regular, unlike in fontWeightFromWeight.
    EXPECT_EQ(nvk::fontWeight(NSFont::systemFont(12, {0.1})).rawValue, 0.1);

    auto d = NSFontDescriptor().withSymbolicTraits(NSFontDescriptor::traitBold | NSFontDescriptor::traitMonoSpace);
    EXPECT_TRUE(nvk::isMonospaced(d));
    EXPECT_FALSE(nvk::isMonospaced(NSFontDescriptor().withSymbolicTraits(NSFontDescriptor::traitBold)));
    // The trait replaces the whole set and is not added to it: bold and monospace go in, monospace
    // alone comes out.
    EXPECT_EQ(nvk::withMonospaceTrait(d).symbolicTraits(), NSFontDescriptor::traitMonoSpace);

    // Weight and size survive the change of family, so medium at 13 points stays medium at 13.
    auto mono = nvk::addingMonospaceTrait(NSFont::systemFont(13, NSFont::Weight::medium()));
    EXPECT_EQ(mono.pangoDescription(), "Monospace Medium 13");
    EXPECT_EQ(nvk::preferredMonospacedFont(NSFont::TextStyle::title3(), NSFont::Weight::bold()).pangoDescription(),
              "Monospace Bold 15");
}
