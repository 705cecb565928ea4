/*
 * Pins down how a NorvIKFont, built from a text style or from a point size, converts to the
 * view-side Font and to an NSFont with its Pango description. The tests build a font through
 * style(), size() or a preset, convert it with font() or nsFont(), and compare the result with one
 * made directly from Font or NSFont. Checks on modifiers often skip the conversion and read the
 * stored variant through the two accessors below.
 */
#include "nvk/NorvIKFont.h"
#include "nvk/PlatformFonts.h"

#include <gtest/gtest.h>

using nvk::Font;
using nvk::NorvIKFont;
using nvk::NSFont;
using SizeDesign = NorvIKFont::SizeDesign;

namespace norv_ik_font_tests {
// std::get throws when the font holds a Size, so a wrong alternative fails the test. The result is
// a reference: with a temporary font, read the field within the same expression.
const NorvIKFont::Style& styleOf(const NorvIKFont& f) { return std::get<NorvIKFont::Style>(f.value()); }
const NorvIKFont::Size& sizeOf(const NorvIKFont& f) { return std::get<NorvIKFont::Size>(f.value()); }

TEST(NorvIKFontTests, InstallerTitleFont) {
    auto title = NorvIKFont::size(14, Font::Weight::bold(), SizeDesign::defaultDesign());
    EXPECT_EQ(title.font(), Font::system(14, Font::Weight::bold(), Font::Design::standard));
    EXPECT_EQ(title.nsFont().pangoDescription(), "Sans Bold 14");
    EXPECT_EQ(title.font().resolvedFont().pangoDescription(), "Sans Bold 14");
}

TEST(NorvIKFontTests, ConversionTable) {
    auto bodyDigits = NorvIKFont::style(Font::TextStyle::body, std::nullopt, SizeDesign::monospacedDigit(), 0);
    EXPECT_EQ(bodyDigits.font(), Font::system(Font::TextStyle::body).monospacedDigitFont());
    auto bodyDigitsAppKit = bodyDigits.nsFont();
    EXPECT_TRUE(bodyDigitsAppKit.hasMonospacedDigits());
    EXPECT_EQ(bodyDigitsAppKit.pointSize(), NSFont::preferredFont(NSFont::TextStyle::body()).pointSize());
    // With no weight given, the NSFont side comes out medium for tabular digits, while the Font
    // above carries no weight at all.
    EXPECT_EQ(nvk::fontWeight(bodyDigitsAppKit), NSFont::Weight::medium());

    auto footnote = NorvIKFont::style(Font::TextStyle::footnote, Font::Weight::semibold(), SizeDesign::monospaced(), 0);
    // The expected value asks for monospacing twice, by design and by monospacedFont(), and
    // equality needs both.
    EXPECT_EQ(footnote.font(),
              Font::system(Font::TextStyle::footnote, Font::Design::monospaced, Font::Weight::semibold()).monospacedFont());
    auto footnoteAppKit = footnote.nsFont();
    EXPECT_EQ(nvk::fontWeight(footnoteAppKit), NSFont::Weight::semibold());
    EXPECT_EQ(footnoteAppKit.fontDescriptor().design(), nvk::NSFontDescriptor::SystemDesign::monospaced());
    EXPECT_EQ(footnoteAppKit.fontDescriptor().textStyle(), NSFont::TextStyle::footnote());

    auto rounded = NorvIKFont::size(17, Font::Weight::regular(), SizeDesign::fontDesign(Font::Design::rounded));
    EXPECT_EQ(rounded.font().design, Font::Design::rounded);
    // The rounded design survives in font() alone: the NSFont descriptor equals that of the plain
    // system font.
    EXPECT_EQ(rounded.nsFont().fontDescriptor(), NSFont::systemFont(17, NSFont::Weight::regular()).fontDescriptor());

    auto mono = NorvIKFont::size(13, Font::Weight::medium(), SizeDesign::monospaced());
    EXPECT_TRUE(nvk::isMonospaced(mono.nsFont().fontDescriptor()));
    EXPECT_EQ(mono.nsFont().pangoDescription(), "Monospace Medium 13");

    auto sizeDigits = NorvIKFont::size(12, Font::Weight::light(), SizeDesign::monospacedDigit());
    EXPECT_EQ(sizeDigits.font(), Font::system(12, Font::Weight::light()).monospacedDigitFont());
    EXPECT_TRUE(sizeDigits.nsFont().hasMonospacedDigits());
}

TEST(NorvIKFontTests, ModifiersAndPresets) {
    // Clearing the weight differs by kind: a style font ends with none, while a size font must
    // have one and falls from bold to regular.
    EXPECT_FALSE(styleOf(NorvIKFont::headline().weight(std::nullopt)).weight);
    EXPECT_EQ(sizeOf(NorvIKFont::size(10, Font::Weight::bold(), SizeDesign::defaultDesign()).weight(std::nullopt)).weight,
              Font::Weight::regular());
    auto traited = NorvIKFont::style(Font::TextStyle::body, std::nullopt, SizeDesign::defaultDesign(),
                                     nvk::NSFontDescriptor::traitItalic);
    // bold() drops the italic trait and sets the weight field instead of adding a bold trait.
    EXPECT_EQ(styleOf(traited.bold()).traits, 0u);
    EXPECT_EQ(styleOf(traited.bold()).weight, Font::Weight::bold());
    EXPECT_EQ(styleOf(traited.monospaced()).design, SizeDesign::monospaced());
    EXPECT_EQ(styleOf(traited.monospaced()).textStyle, Font::TextStyle::body);

    // The headline preset stores no weight; semibold comes from defaultWeight(), which has nothing
    // for body.
    EXPECT_FALSE(styleOf(NorvIKFont::headline()).weight);
    EXPECT_EQ(nvk::defaultWeight(Font::TextStyle::headline), Font::Weight::semibold());
    EXPECT_FALSE(nvk::defaultWeight(Font::TextStyle::body));
    EXPECT_EQ(styleOf(NorvIKFont::title2Semibold()).weight, Font::Weight::semibold());
    // Equal addresses show that the preset is one shared object, not built anew on each call.
    EXPECT_EQ(&NorvIKFont::caption(), &NorvIKFont::caption());
    EXPECT_EQ(styleOf(NorvIKFont::caption()).textStyle, Font::TextStyle::caption);
    EXPECT_EQ(styleOf(NorvIKFont::adaptiveSubheadline(true)).weight, Font::Weight::semibold());
    EXPECT_EQ(styleOf(NorvIKFont::adaptiveSubheadline(false)).weight, Font::Weight::regular());
    EXPECT_EQ(styleOf(NorvIKFont::adaptiveSubheadline()).textStyle, Font::TextStyle::subheadline);

    EXPECT_EQ(nvk::fontWithOverrides(NorvIKFont::title3(), Font::Weight::bold(), Font::Design::rounded),
              Font::system(Font::TextStyle::title3, Font::Design::rounded, Font::Weight::bold()));
    // Without a weight override the result is regular: the font's own heavy is not carried over.
    EXPECT_EQ(nvk::fontWithOverrides(NorvIKFont::size(20, Font::Weight::heavy(), SizeDesign::defaultDesign()),
                                     std::nullopt, Font::Design::standard)
                  .weight,
              Font::Weight::regular());
}

TEST(NorvIKFontTests, SettingRawValues) {
    EXPECT_EQ(NorvIKFont::settingFromRawValue("disabled"), NorvIKFont::Setting::disabled);
    // Raw values match by exact case.
    EXPECT_FALSE(NorvIKFont::settingFromRawValue("Disabled"));
    EXPECT_EQ(NorvIKFont::rawValue(NorvIKFont::Setting::disabled), "disabled");
    EXPECT_EQ(NorvIKFont::allSettings.size(), 1u);
}

}  // namespace norv_ik_font_tests
