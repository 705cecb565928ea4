/*
 * Checks the colour helpers against worked values: hex text, JSON coding, adjustment, resolution
 * by appearance, blending, eased gradients and edge borders. The tests share no data, only the
 * helper that resolves a colour and compares its channels. Two pieces of surrounding state do
 * matter, the platform version and the drawing appearance, and both are changed only for a scope
 * or a callback. Where pixels count, the view is drawn in a headless host and the bitmap is
 * sampled.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nvk/CodableColor.h"
#include "nvk/ColorUtilities.h"
#include "nvk/CurvedGradient.h"
#include "nvk/EdgeBorder.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/NSAppearance.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"

namespace color_utilities_tests {

using namespace nvk;
using nvk::ui::Color;
using nvk::ui::ColorScheme;
using nvk::ui::RGBA;

// Resolves in light mode whatever the test is about, so a colour that still varies with appearance
// is compared by its light value. The ASSERT leaves only this helper when the colour is absent;
// the calling test carries on.
void expectRGBA(const std::optional<Color>& c, RGBA expected, double tolerance = 1e-9) {
    ASSERT_TRUE(c);
    RGBA v = c->resolve(ColorScheme::light);
    EXPECT_NEAR(v.red, expected.red, tolerance);
    EXPECT_NEAR(v.green, expected.green, tolerance);
    EXPECT_NEAR(v.blue, expected.blue, tolerance);
    EXPECT_NEAR(v.alpha, expected.alpha, tolerance);
}

TEST(ColorUtilitiesTests, HexTextBothWays) {
    // 0x80 is 128, so green is 128/255, slightly more than a half.
    expectRGBA(colorFromHexString("#FF8000"), {1, 128.0 / 255, 0, 1});
    EXPECT_FALSE(colorFromHexString("no digits"));
    // The literal has a ninth hex digit. Only the low 32 bits count: 00 FF 00 80 gives red 0,
    // green 1, blue 0 and alpha 128/255.
    expectRGBA(colorFromRGBAHex(0x1'00FF0080), {0, 1, 0, 128.0 / 255});
    // Here the low 24 bits are the colour. The AB above them is ignored, and alpha comes from the
    // argument.
    expectRGBA(colorFromHex(0xAB'FF8000, 0.5), {1, 128.0 / 255, 0, 0.5});
    // The flag drops the alpha digits only from an opaque colour: the third row sets it and still
    // ends in 7F. Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 127, which is 7F.
    struct Case {
        Color color;
        bool omit;
        const char* text;
    } cases[] = {
        {Color::rgb(1, 0, 0), true, "#FF0000"},
        {Color::rgb(1, 0, 0), false, "#FF0000FF"},
        {Color::rgb(1, 0, 0, 0.5), true, "#FF00007F"},
        {Color::grayscale(0.5), false, "#7F7F7FFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexString(c.color, c.omit), c.text);
}

// The two wrappers differ in strictness. HexColor turns text it cannot read into no colour, while
// CodableColor throws.
TEST(ColorUtilitiesTests, HexColorAndCodableColorCoding) {
    JSONEncoder encoder;
    JSONDecoder decoder;
    EXPECT_FALSE(decoder.decode<HexColor>("null").color);
    EXPECT_FALSE(decoder.decode<HexColor>("\"puce\"").color);
    // Leniency covers null and bad text only; a JSON value of another type is still an error.
    EXPECT_THROW(decoder.decode<HexColor>("7"), DecodingError);
    // Opaque colours are written with six digits and translucent ones with eight, and the empty
    // wrapper goes back to null, so absence survives a round trip.
    EXPECT_EQ(encoder.encode(HexColor{Color::rgb(0, 1, 0)}), "\"#00FF00\"");
    EXPECT_EQ(encoder.encode(HexColor{Color::rgb(0, 1, 0, 0.5)}), "\"#00FF007F\"");
    EXPECT_EQ(encoder.encode(HexColor{}), "null");

    // Always nine characters; components truncated to the lower 1/255.
    EXPECT_EQ(encoder.encode(CodableColor{Color::rgb(1, 0, 0)}), "\"#FF0000FF\"");
    EXPECT_EQ(encoder.encode(CodableColor{Color::grayscale(0.5)}), "\"#7F7F7FFF\"");
    // These channels are whole multiples of 1/255 (51, 102 and 255), so cutting to a byte loses
    // nothing and exact equality can be asked for. A value such as 0.5 would come back as 127/255.
    Color exact = Color::rgb(51.0 / 255, 102.0 / 255, 1);
    EXPECT_EQ(decoder.decode<CodableColor>(encoder.encode(CodableColor{exact})).color, exact);
    // What must stay readable: either letter case, the leading # left out, surrounding spaces, and
    // even a stray # or space in the middle.
    for (const char* ok : {"\"#ff8000\"", "\"FF8000\"", "\" FF800080 \"", "\"#FF#8000\"", "\"12 456\"", "\"0x1234\""})
        EXPECT_NO_THROW(decoder.decode<CodableColor>(ok)) << ok;
    // The text is read as the number 0x001234, so the missing high byte makes red 0 and the colour
    // is opaque.
    expectRGBA(decoder.decode<CodableColor>("\"0x1234\"").color, {0, 0x12 / 255.0, 0x34 / 255.0, 1});
    // Three digits are not expanded as a shorthand, seven digits fit neither form, and the last
    // text starts with letters that are not hex.
    for (const char* bad : {"\"#fff\"", "\"#FF80001\"", "\"xyz123\""}) {
        try {
            decoder.decode<CodableColor>(bad);
            ADD_FAILURE() << bad;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(e.debugDescription(), "Invalid color hex string");
        }
    }
    EXPECT_THROW(decoder.decode<CodableColor>("1"), DecodingError);

    EXPECT_EQ(encoder.encode(CodableUnitPoint{{0, 0}}), "{\"x\":0.0,\"y\":0.0}");
    // Keys may come in any order, an unknown key is ignored, and a whole number is accepted for a
    // coordinate. Both coordinates are required and must be numbers.
    EXPECT_EQ(decoder.decode<CodableUnitPoint>("{\"y\":1,\"x\":0.5,\"z\":2}"), (CodableUnitPoint{{0.5, 1}}));
    EXPECT_THROW(decoder.decode<CodableUnitPoint>("{\"x\":1}"), DecodingError);
    EXPECT_THROW(decoder.decode<CodableUnitPoint>("{\"x\":1,\"y\":\"a\"}"), DecodingError);
}

TEST(ColorUtilitiesTests, CodableColorClampsComponentsAndRefusesNaN) {
    const double nan = std::nan("");
    struct Case {
        Color color;
        const char* text;  // none: refused
    };
    // Out-of-range channels are held to 0...1 before they become bytes: 1.5 gives FF, -0.2 gives
    // 00 and an alpha of 2 gives FF. Infinities clamp in the same way, but NaN has no nearest end
    // and is refused.
    const Case cases[] = {
        {Color::rgb(1.5, -0.2, 0.5, 2), "\"#FF007FFF\""},
        {Color::rgb(300, -300, 1, -1), "\"#FF00FF00\""},
        {Color::rgb(INFINITY, -INFINITY, 0, 1), "\"#FF0000FF\""},
        {Color::grayscale(1.01, 0.5), "\"#FFFFFF7F\""},
        {Color::rgb(nan, 0, 0), nullptr},
        {Color::rgb(0, 0, 0, nan), nullptr},
        {Color(ui::RGBA{0, 0, 0, 1}, ui::RGBA{0, nan, 0, 1}), nullptr},
    };
    const JSONEncoder encoder;
    const JSONDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "refused");
        // The last row depends on this appearance: its light value is ordinary and only the dark
        // one holds a NaN, so it is refused only if encoding resolves the colour for the current
        // drawing appearance.
        NSAppearance::darkAqua().performAsCurrentDrawingAppearance([&] {
            if (!c.text) {
                try {
                    (void)encoder.encode(CodableColor{c.color});
                    ADD_FAILURE() << "encoded";
                } catch (const EncodingError& e) {
                    EXPECT_EQ(e.debugDescription(), "Unable to convert color to hex string");
                }
                // Leaves the callback, not the loop, so later rows still run.
                return;
            }
            const std::string text = encoder.encode(CodableColor{c.color});
            EXPECT_EQ(text, c.text);
            EXPECT_NO_THROW((void)decoder.decode<CodableColor>(text));
        });
    }
}

TEST(ColorUtilitiesTests, ComponentsAdjustmentAndApproximateEquality) {
    // The brightest channel is 0.7, and an adjustment of 2 would take brightness past 1, where it
    // is held.
    Color c = adjusted(Color::rgb(0.7, 0.35, 0), std::nullopt, std::nullopt, 2.0);
    EXPECT_NEAR(hsbaComponents(c).brightness, 1, 1e-9);
    auto before = hsbaComponents(Color::rgb(0.2, 0.4, 0.6, 0.8));
    // With no adjustments given, the colour still goes through hue, saturation and brightness and
    // back, hence a tolerance rather than equality.
    auto same = hsbaComponents(adjusted(Color::rgb(0.2, 0.4, 0.6, 0.8)));
    EXPECT_NEAR(same.hue, before.hue, 1e-9);
    EXPECT_NEAR(same.saturation, before.saturation, 1e-9);
    EXPECT_NEAR(same.alpha, 0.8, 1e-9);
    EXPECT_EQ(hsbaComponents(adjusted(Color::rgb(1, 0, 0), std::nullopt, -1.0)).saturation, 0);

    // The limit lies between 0.0099 and 0.02, and the sign of the difference does not matter.
    struct Case {
        double delta;
        bool equal;
    } cases[] = {{0, true}, {0.005, true}, {0.0099, true}, {0.02, false}, {-0.02, false}};
    for (const auto& k : cases)
        EXPECT_EQ(isApproximatelyEqual(Color::rgb(0.5, 0.5, 0.5), Color::rgb(0.5 + k.delta, 0.5, 0.5)), k.equal)
            << k.delta;
    // Alpha is compared as well: the colours match and only the 0.02 in opacity separates them.
    EXPECT_FALSE(isApproximatelyEqual(Color::rgb(0.5, 0.5, 0.5), Color::rgb(0.5, 0.5, 0.5, 0.98)));
}

TEST(ColorUtilitiesTests, ResolutionFollowsTheAppearance) {
    Color dynamic(RGBA{0, 0, 0, 1}, RGBA{1, 1, 1, 1});
    // The helper resolves in light mode, so getting white here shows that the result is fixed to
    // the dark value and no longer follows the appearance.
    expectRGBA(resolvedForAppearance(dynamic, ColorScheme::dark), {1, 1, 1, 1});
    expectRGBA(resolvedForAppearance(dynamic, ColorScheme::light), {0, 0, 0, 1});
    // The drawing appearance is put back.
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::aqua());
    // The catalogue colour takes its per-appearance value; 32-bit floats.
    Color tertiary = tertiaryLabelColor();
    RGBA dark = resolvedForAppearance(tertiary, ColorScheme::dark).resolve(ColorScheme::light);
    // The comparison is exact, so the expected value must be a widened float too. 0.25 is the same
    // in both widths, but 0.26f widens to about 0.25999999, which is not the double 0.26.
    EXPECT_EQ(dark.alpha, static_cast<double>(0.25f));
    EXPECT_EQ(resolvedForAppearance(tertiary, ColorScheme::light).resolve(ColorScheme::light).alpha,
              static_cast<double>(0.26f));
    EXPECT_EQ(appearanceNameForColorScheme(ColorScheme::dark), "NSAppearanceNameDarkAqua");
}

TEST(ColorUtilitiesTests, BlendingBeforeAndAfterPerceptualMixing) {
    Color a = Color::rgb(0, 0, 0), b = Color::rgb(1, 1, 1);
    // The expected grey is given to four places, hence the wider tolerance. Perceptual mixing
    // lands well below the plain average of 0.5.
    expectRGBA(blended(a, b, 0.5), {0.3886, 0.3886, 0.3886, 1}, 0.002);
    // Lasts until the end of the test, so the perceptual check has to come before it.
    ui::ScopedPlatformVersion older({14, 2, 0});
    expectRGBA(blended(a, b, 0.5), {0.5, 0.5, 0.5, 1});
    expectRGBA(blended(a, b, 0), {0, 0, 0, 1});
}

TEST(ColorUtilitiesTests, EasedStopsAreRoundedProductsNotSums) {
    // n steps give n + 1 fractions, each computed as i * (1.0 / n). For 49 the last product falls
    // just short of 1, while for 10 it is exactly 1. Zero steps leave the single fraction 0.
    struct Case {
        std::int64_t steps;
        std::size_t count;
        double last;
    } cases[] = {{1, 2, 1}, {4, 5, 1}, {49, 50, 49 * (1.0 / 49)}, {0, 1, 0}, {10, 11, 1}};
    for (const auto& c : cases) {
        auto f = easedGradientFractions(c.steps);
        // Stops the test on a wrong size, since front() and back() need a vector that is not
        // empty.
        ASSERT_EQ(f.size(), c.count) << c.steps;
        EXPECT_EQ(f.front(), 0.0);
        EXPECT_EQ(f.back(), c.last) << c.steps;
    }
    EXPECT_LT(easedGradientFractions(49).back(), 1.0);
    // Ten steps of 0.1 summed would overshoot 1 and lose the last stop.
    EXPECT_EQ(easedGradientFractions(10)[3], 3 * 0.1);
    EXPECT_TRUE(easedGradientFractions(-3).empty());
    EXPECT_TRUE(easedGradient(Color::red, Color::blue, ui::UnitCurve::linear(), -1).stops.empty());

    auto g = easedGradient(Color::black, Color::white, ui::UnitCurve::linear(), 4);
    ASSERT_EQ(g.stops.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(g.stops[i].location, i / 4.0);
        EXPECT_EQ(g.stops[i].color, Color::black.mix(Color::white, i / 4.0));
    }
    EXPECT_EQ(g.stops.front().color, Color::black);
    EXPECT_EQ(g.stops.back().color, Color::white);
    // The curve picks the colour of a stop: stop 2 of 4 is at 0.5, and its mix is the curve's
    // value there.
    auto eased = easedGradient(Color::black, Color::white, ui::UnitCurve::easeIn(), 4);
    EXPECT_EQ(eased.stops[2].color, Color::black.mix(Color::white, ui::UnitCurve::easeIn().value(0.5)));
    auto single = easedGradient(Color::red, Color::blue, ui::UnitCurve::linear(), 0);
    ASSERT_EQ(single.stops.size(), 1u);
    EXPECT_EQ(single.stops[0].color, Color::red);

    // Before perceptual mixing the step count and the curve are both disregarded: 49 steps still
    // give just the two end colours.
    ui::ScopedPlatformVersion older({14, 2, 0});
    auto two = easedGradient(Color::red, Color::blue, ui::UnitCurve::easeIn(), 49);
    ASSERT_EQ(two.stops.size(), 2u);
    EXPECT_EQ(two.stops[1].color, Color::blue);
}

TEST(ColorUtilitiesTests, CurvedGradientDrawsItsStopsTopToBottom) {
    ui::HeadlessHost::Options o;
    o.size = {40, 100};
    ui::HeadlessHost host(CurvedGradient{Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), ui::UnitCurve::easeIn(), 8}, o);
    auto bitmap = host.render();
    // A quarter point inside each end is 0.25% of the height, so the samples are nearly but not
    // quite the end colours.
    RGBA top = bitmap->pixelAt({20, 0.25}), bottom = bitmap->pixelAt({20, 99.75});
    EXPECT_NEAR(top.red, 1, 0.02);
    EXPECT_NEAR(bottom.blue, 1, 0.02);
    // An ease-in curve: at half height the mix has not reached half.
    RGBA mid = bitmap->pixelAt({20, 50});
    // With 8 steps, stop 4 sits at 0.5, which is the sampled height of 50 in 100, so the expected
    // colour is a stop's own and not one interpolated between stops.
    RGBA expected = Color::rgb(1, 0, 0).mix(Color::rgb(0, 0, 1), ui::UnitCurve::easeIn().value(0.5)).resolve(ColorScheme::light);
    EXPECT_NEAR(mid.red, expected.red, 0.02);
    EXPECT_NEAR(mid.blue, expected.blue, 0.02);
    EXPECT_GT(mid.red, mid.blue);
}

TEST(ColorUtilitiesTests, EdgeBorderStripsInOrder) {
    using ui::Edge;
    // The strips lie inside the rectangle: bottom starts at 40 - 1 = 39 and trailing at 100 - 1 =
    // 99. Each runs the full length of its side, so they overlap in the corner.
    ui::Path p = edgeBorderPath({0, 0, 100, 40}, 1, ui::EdgeSet(Edge::bottom) | Edge::trailing);
    ui::Path expected;
    expected.addRect({0, 39, 100, 1});
    expected.addRect({99, 0, 1, 40});
    EXPECT_EQ(p, expected);
    EXPECT_TRUE(edgeBorderPath({0, 0, 100, 40}, 1, ui::EdgeSet()).isEmpty());
    // Wider than the view: the strips reach past the opposite edge.
    EXPECT_EQ(edgeBorderPath({0, 0, 10, 4}, 6, ui::EdgeSet(Edge::top) | Edge::bottom).boundingRect(),
              (ui::Rect{0, -2, 10, 8}));

    ui::HeadlessHost::Options o;
    o.size = {100, 40};
    // On white, the green channel tells the two apart: 0 where the red border is drawn, 1 where
    // nothing is. The border covers y from 38 to 40.
    o.background = Color::white;
    ui::HeadlessHost host(Color::clear | edgeBorder(Color::rgb(1, 0, 0), 2, ui::EdgeSet(Edge::bottom)), o);
    auto bitmap = host.render();
    EXPECT_NEAR(bitmap->pixelAt({50, 39}).green, 0, 0.01);
    EXPECT_NEAR(bitmap->pixelAt({50, 20}).green, 1, 0.01);
}

}  // namespace color_utilities_tests
