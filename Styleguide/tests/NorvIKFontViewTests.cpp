/*
 * Checks the step from NorvIKFont to the ui::Font that views draw with. uiFontWeight() turns a
 * numeric weight into one of nine named ones, and uiFont() uses a size font's own values or looks
 * up a text style's size and weight in the NSFont metrics. The expected fonts are built with
 * ui::Font::system(), so equality compares the whole font and not just one field.
 */
#include "nvk/NorvIKFontView.h"

#include <gtest/gtest.h>

namespace nvk {
namespace norv_ik_font_view_tests {

TEST(NorvIKFontView, NamedWeightsMapToTheNineNumericWeights) {
    const std::pair<Font::Weight, ui::FontWeight> cases[] = {
        {Font::Weight::ultraLight(), ui::FontWeight::ultraLight}, {Font::Weight::thin(), ui::FontWeight::thin},
        {Font::Weight::light(), ui::FontWeight::light},           {Font::Weight::regular(), ui::FontWeight::regular},
        {Font::Weight::medium(), ui::FontWeight::medium},         {Font::Weight::semibold(), ui::FontWeight::semibold},
        {Font::Weight::bold(), ui::FontWeight::bold},             {Font::Weight::heavy(), ui::FontWeight::heavy},
        {Font::Weight::black(), ui::FontWeight::black},
    };
    // The numeric weight is printed on failure, as the loop alone would not tell which pair broke.
    for (const auto& [weight, expected] : cases) EXPECT_EQ(uiFontWeight(weight), expected) << weight.value;
}

TEST(NorvIKFontView, WeightsBetweenNamedOnesGoToTheNearest) {
    // Values far out on either side settle on the end weights, so -1.0 gives ultraLight and 1.0
    // gives black; no input here is rejected.
    EXPECT_EQ(uiFontWeight({-1.0}), ui::FontWeight::ultraLight);
    EXPECT_EQ(uiFontWeight({0.1}), ui::FontWeight::regular);
    EXPECT_EQ(uiFontWeight({0.38}), ui::FontWeight::bold);
    EXPECT_EQ(uiFontWeight({1.0}), ui::FontWeight::black);
}

TEST(NorvIKFontView, SizeFontKeepsSizeWeightAndDesign) {
    const auto font = uiFont(NorvIKFont::size(14, Font::Weight::bold(), NorvIKFont::SizeDesign::defaultDesign()));
    EXPECT_EQ(font, ui::Font::system(14, ui::FontWeight::bold, ui::FontDesign::standard));
    EXPECT_TRUE(font.family.empty());

    const auto serif = uiFont(NorvIKFont::size(20, Font::Weight::light(),
                                               NorvIKFont::SizeDesign::fontDesign(Font::Design::serif)));
    EXPECT_EQ(serif, ui::Font::system(20, ui::FontWeight::light, ui::FontDesign::serif));
    EXPECT_EQ(uiFont(NorvIKFont::size(12, Font::Weight::regular(), NorvIKFont::SizeDesign::monospaced())).design,
              ui::FontDesign::monospaced);
}

TEST(NorvIKFontView, TextStyleFontTakesTheTableSizeAndWeight) {
    // The expectation is read from the metrics table, so a change to the table's headline entry
    // does not break this test.
    const auto metrics = NSFont::textStyleMetrics(NSFont::TextStyle::headline());
    const auto headline = uiFont(NorvIKFont::headline());
    EXPECT_DOUBLE_EQ(headline.size, metrics.pointSize);
    // The table's raw weight goes through the same uiFontWeight() rounding as the font under test.
    EXPECT_EQ(headline.weight, uiFontWeight({metrics.weight.rawValue}));
    // An explicit weight wins over the one in the table.
    EXPECT_EQ(uiFont(NorvIKFont::body().bold()).weight, ui::FontWeight::bold);
}

// The monospaced-digit design reaches the view font as tabular figures,
// for a size and a style font, and no other design asks for them.
TEST(NorvIKFontView, MonospacedDigitFontsKeepTheirFiguresTabular) {
    using SizeDesign = NorvIKFont::SizeDesign;
    const auto size = uiFont(NorvIKFont::size(12, Font::Weight::light(), SizeDesign::monospacedDigit()));
    EXPECT_EQ(size, ui::Font::system(12, ui::FontWeight::light).monospacedDigit());
    const auto body = uiFont(NorvIKFont::style(Font::TextStyle::body, std::nullopt, SizeDesign::monospacedDigit(), 0));
    EXPECT_TRUE(body.monospacedDigits);
    // Tabular digits leave the design standard; the letters do not become monospaced.
    EXPECT_EQ(body.design, ui::FontDesign::standard);
    EXPECT_EQ(body.weight, uiFont(NorvIKFont::body()).weight) << "the style's own weight in views";
    for (const auto& design : {SizeDesign::defaultDesign(), SizeDesign::monospaced(), SizeDesign::fontDesign(Font::Design::rounded)})
        EXPECT_FALSE(uiFont(NorvIKFont::size(12, Font::Weight::regular(), design)).monospacedDigits);
}

}  // namespace
}  // namespace nvk
