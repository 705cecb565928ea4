// Pixel probes of gradients, masks, blend modes and shape outlines (scale 2,
// white window).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/UnitCurve.h"

namespace drawing_tests {

using namespace nvk::ui;

// Each channel gets its own non-fatal check, so one failing probe reports all the channels that
// are off, each labelled with `where`. The default tolerance allows three steps of an 8-bit
// channel.
void expectColor(RGBA actual, RGBA expected, const char* where, double tolerance = 3.0 / 255) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << where;
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << where;
}

// Builds a new host for each picture, so no state carries over between draws. The bitmap is
// shared, which lets it outlive the host destroyed on return. Points that the view leaves
// uncovered read as white.
std::shared_ptr<Bitmap> draw(View v, Size size = {100, 100}) {
    HeadlessHost::Options o;
    o.size = size;
    o.background = Color::white;
    HeadlessHost host(std::move(v), o);
    return host.render();
}

const RGBA kRed{1, 0, 0, 1};
const RGBA kBlue{0, 0, 1, 1};
const RGBA kWhite{1, 1, 1, 1};

TEST(DrawingTests, GradientsPutTheirStopsWhereTheGeometrySays) {
    auto twoColours = Gradient::colors({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)});
    // Linear, top to bottom: the stops at the edges, the mean between.
    auto linear = draw(Rectangle{}.fill(twoColours));
    // At scale 2 a pixel is half a point, so 0.25 and 99.75 are the centres of the first and last
    // pixel rows. The gradient is 0.0025 away from its end colour there, well within the
    // tolerance.
    expectColor(linear->pixelAt({50, 0.25}), kRed, "linear top");
    expectColor(linear->pixelAt({50, 99.75}), kBlue, "linear bottom");
    expectColor(linear->pixelAt({50, 50}), RGBA{0.5, 0, 0.5, 1}, "linear middle", 4.0 / 255);

    // The radii run from 0 to 40 around (50, 50). The probe at (50, 20) is 30 away, so t = 30 / 40
    // = 0.75, giving red 0.25 and blue 0.75. The corner probe is about 68 away and takes the last
    // stop.
    auto radial = draw(RadialGradient{twoColours, UnitPoint::center(), 0, 40});
    expectColor(radial->pixelAt({50.25, 50.25}), kRed, "radial centre", 6.0 / 255);
    expectColor(radial->pixelAt({50, 20}), RGBA{0.25, 0, 0.75, 1}, "radial at 30 of 40", 4.0 / 255);
    expectColor(radial->pixelAt({2, 2}), kBlue, "radial beyond the end radius");

    // Angular: red at the trailing side, turning clockwise to blue.
    auto angular = draw(Circle{}.fill(AngularGradient{twoColours}));
    // Red and blue meet along the trailing ray, so the next two probes sit one point to either
    // side of y = 50. At (95, 51) the angle is about 1.3 degrees, or 0.0035 of a turn, hence the
    // wider tolerance.
    expectColor(angular->pixelAt({95, 51}), kRed, "angular just past 0", 8.0 / 255);
    expectColor(angular->pixelAt({95, 49}), kBlue, "angular just before a full turn", 8.0 / 255);
    // With y pointing down, a clockwise quarter turn from the trailing side ends at the bottom: t
    // = 0.25 leaves red at 0.75.
    expectColor(angular->pixelAt({50, 95}), RGBA{0.75, 0, 0.25, 1}, "angular at a quarter turn", 4.0 / 255);
    expectColor(angular->pixelAt({5, 50}), RGBA{0.5, 0, 0.5, 1}, "angular at half a turn", 4.0 / 255);
    expectColor(angular->pixelAt({2, 2}), kWhite, "outside the circle");

    // A half sweep: past its end the nearer end colour.
    auto half = draw(Rectangle{}.fill(AngularGradient{twoColours, UnitPoint::center(), 0, std::numbers::pi}));
    // The point lies about 2.5 degrees short of the half turn, so t is about 0.986 and the colour
    // nearly pure blue.
    expectColor(half->pixelAt({5, 52}), kBlue, "end of the half sweep", 8.0 / 255);
    // This direction is about 14 degrees before the start but 166 degrees past the end, so the
    // start colour is the nearer one.
    expectColor(half->pixelAt({90, 40}), kRed, "before the start wraps to the start colour", 8.0 / 255);
}

TEST(DrawingTests, MaskAndDestinationOutCutTheContent) {
    // The mask is filled black and the result is still red: the mask contributes its alpha and not
    // its colour.
    auto masked = draw(Color::rgb(1, 0, 0) | mask(Circle{}.fill(Color::black)));
    expectColor(masked->pixelAt({50, 50}), kRed, "inside the mask");
    expectColor(masked->pixelAt({3, 3}), kWhite, "outside the mask");
    // A translucent mask passes its alpha.
    auto faint = draw(Color::rgb(1, 0, 0) | mask(Color::black.opacity(0.5)));
    // Red at alpha 0.5 over the white window gives green and blue 0.5 * 0 + 0.5 * 1 = 0.5, while
    // red stays 1.
    expectColor(faint->pixelAt({50, 50}), RGBA{1, 0.5, 0.5, 1}, "half mask");

    // Padding of 25 leaves a circle of radius 25 in the middle. The group confines the cut to the
    // red layer, so the white window shows through the hole.
    auto punched = draw(ZStack({Color::rgb(1, 0, 0), Circle{}.fill(Color::black) | padding(25) |
                                                          blendMode(BlendMode::destinationOut)}) |
                        compositingGroup());
    expectColor(punched->pixelAt({50, 50}), kWhite, "punched out");
    expectColor(punched->pixelAt({10, 10}), kRed, "kept");
}

TEST(DrawingTests, BlendModesByOperatorAndByHand) {
    const RGBA grey{0.75, 0.75, 0.75, 1};
    // Both layers are opaque, so the blend formula alone decides the result. The backdrop D is
    // 0.75 in each channel and the source S is (1, 0.5, 0).
    auto over = [](BlendMode mode) {
        return draw(ZStack({Color::grayscale(0.75), Color::rgb(1, 0.5, 0) | blendMode(mode)}) | compositingGroup());
    };
    // max(0, S + D - 1) per channel.
    expectColor(over(BlendMode::plusDarker)->pixelAt({50, 50}), RGBA{0.75, 0.25, 0, 1}, "plus darker");
    // The sum is capped at 1: 1.75 and 1.25 both become 1, and 0 + 0.75 stays 0.75.
    expectColor(over(BlendMode::plusLighter)->pixelAt({50, 50}), RGBA{1, 1, 0.75, 1}, "plus lighter");
    expectColor(over(BlendMode::multiply)->pixelAt({50, 50}), RGBA{0.75, 0.375, 0, 1}, "multiply");
    // Plus-darker leaves what the layer does not cover.
    auto partial = draw(ZStack({Color::grayscale(0.75), Color::rgb(1, 0, 0) | frame(50, 50) |
                                                            blendMode(BlendMode::plusDarker)}) |
                        compositingGroup());
    // The 50-point layer covers 25 to 75 on both axes. Treating the uncovered rest as S = 0 would
    // turn it black, since max(0, 0 + 0.75 - 1) is 0, so the second probe must still find the
    // backdrop's grey.
    expectColor(partial->pixelAt({50, 50}), RGBA{0.75, 0, 0, 1}, "covered");
    expectColor(partial->pixelAt({5, 5}), grey, "uncovered");
}

TEST(DrawingTests, OutlinesFillRulesAndStrokes) {
    // Even-odd leaves the nested square empty; non-zero fills it.
    PathShape nested{{}, [](Rect r) {
                         // The outer square and the one inset to 30..70 go into a single path. The
                         // centre lies inside both: a count of two is even, hence empty under
                         // even-odd, but it is not zero, hence filled under non-zero.
                         Path p(r);
                         p.addRect(r.insetBy(30, 30));
                         return p;
                     }};
    auto evenOdd = draw(nested.fill(Color::rgb(1, 0, 0), FillRule::evenOdd));
    expectColor(evenOdd->pixelAt({50, 50}), kWhite, "even-odd hole");
    expectColor(evenOdd->pixelAt({10, 50}), kRed, "even-odd ring");
    expectColor(draw(nested.fill(Color::rgb(1, 0, 0)))->pixelAt({50, 50}), kRed, "non-zero");

    // Only the top-leading corner is rounded.
    auto uneven = draw(UnevenRoundedRectangle{{}, {.topLeading = 40}, RoundedCornerStyle::circular}.fill(Color::rgb(1, 0, 0)));
    // The corner arc of radius 40 is centred on (40, 40). The probe is about 54 from there, so it
    // falls outside the shape.
    expectColor(uneven->pixelAt({2, 2}), kWhite, "rounded corner");
    expectColor(uneven->pixelAt({98, 2}), kRed, "square corner");
    expectColor(uneven->pixelAt({98, 98}), kRed, "square corner");

    // strokeBorder stays inside; stroke straddles the edge.
    auto inside = draw(Rectangle{}.strokeBorder(Color::rgb(1, 0, 0), 10) | padding(20));
    // The padding puts the rectangle's edge at x = 20. An inner border of 10 covers 20..30, while
    // a centred stroke covers 15..25, so x = 16 tells the two apart.
    expectColor(inside->pixelAt({24, 50}), kRed, "inner stroke");
    expectColor(inside->pixelAt({16, 50}), kWhite, "outside the frame");
    auto straddle = draw(Rectangle{}.stroke(Color::rgb(1, 0, 0), 10) | padding(20));
    expectColor(straddle->pixelAt({16, 50}), kRed, "outer half of the stroke");

    // A dashed line: dashes and gaps of 10 with round caps off.
    StrokeStyle dashed;
    dashed.lineWidth = 4;
    dashed.dash = {10, 10};
    auto line = draw(PathShape{{}, [](Rect r) {
                                   Path p;
                                   // The dash pattern starts where the path starts, here x = 0:
                                   // the first dash covers 0..10 and the first gap 10..20, and the
                                   // probes take their midpoints.
                                   p.moveTo({r.minX(), r.midY()});
                                   p.lineTo({r.maxX(), r.midY()});
                                   return p;
                               }}.stroke(Color::rgb(1, 0, 0), dashed));
    expectColor(line->pixelAt({5, 50}), kRed, "dash");
    expectColor(line->pixelAt({15, 50}), kWhite, "gap");
}

TEST(DrawingTests, TrimKeepsAFractionOfTheOutline) {
    Path square(Rect(0, 0, 100, 100));
    Path quarter = square.trimmed(0, 0.25);
    auto pts = quarter.flattened();
    // This must be an ASSERT: calling front() on an empty list below would be undefined.
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts.front().front(), (Point{0, 0}));
    EXPECT_NEAR(pts.front().back().x, 100, 1e-9);
    EXPECT_NEAR(pts.front().back().y, 0, 1e-9);
    // Across a corner.
    auto middle = square.trimmed(0.125, 0.375).flattened();
    // The outline is 400 long, so the fractions 0.125 and 0.375 are the distances 50 and 150: from
    // (50, 0) round the corner to (100, 50), still as one piece.
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_NEAR(middle.front().front().x, 50, 1e-9);
    EXPECT_NEAR(middle.front().back().y, 50, 1e-9);
    // A start past the end yields an empty path and does not wrap around through the starting
    // point.
    EXPECT_TRUE(square.trimmed(0.6, 0.4).isEmpty());

    auto drawn = draw(trim(Rectangle{}, 0, 0.25).stroke(Color::rgb(1, 0, 0), 8) | padding(10));
    expectColor(drawn->pixelAt({50, 10}), kRed, "top edge drawn");
    expectColor(drawn->pixelAt({90, 50}), kWhite, "trailing edge not drawn");
}

TEST(DrawingTests, PerceptualMixingAndCurves) {
    // OKLab's lightness is perceptual: halfway from black to white is
    // lightness 0.5, sRGB 0.389, not 0.5.
    RGBA mid = Color::black.mix(Color::white, 0.5).resolve(ColorScheme::light);
    // Lightness 0.5 cubed is 0.125 in linear light, which the sRGB transfer curve encodes as about
    // 0.3885.
    EXPECT_NEAR(mid.red, 0.3885, 0.002);
    EXPECT_NEAR(mid.green, mid.red, 1e-6);
    // Exact equality is intended: at fractions 0 and 1 the input colour must come back without
    // rounding from the colour space conversion.
    EXPECT_EQ(Color::red.mix(Color::blue, 0), Color::red);
    EXPECT_EQ(Color::red.mix(Color::blue, 1), Color::blue);
    // Each appearance mixes its own values.
    Color dyn(RGBA{0, 0, 0, 1}, RGBA{1, 1, 1, 1});
    // In the dark appearance white mixes with white and stays 1; in the light one black mixes with
    // white as above.
    EXPECT_NEAR(dyn.mix(Color::white, 0.5).resolve(ColorScheme::dark).blue, 1, 1e-6);
    EXPECT_NEAR(dyn.mix(Color::white, 0.5).resolve(ColorScheme::light).blue, 0.3885, 0.002);
    // Premultiplied: mixing with clear keeps the hue.
    RGBA fading = Color::rgb(1, 0, 0).mix(Color::clear, 0.5).resolve(ColorScheme::light);
    EXPECT_NEAR(fading.red, 1, 1e-6);
    EXPECT_NEAR(fading.alpha, 0.5, 1e-9);

    EXPECT_EQ(UnitCurve::linear().value(0.3), 0.3);
    EXPECT_NEAR(UnitCurve::easeInOut().value(0.5), 0.5, 1e-9);
    EXPECT_LT(UnitCurve::easeIn().value(0.25), 0.25);
    EXPECT_GT(UnitCurve::easeOut().value(0.25), 0.25);
    EXPECT_EQ(UnitCurve::easeIn().value(0), 0);
    EXPECT_NEAR(UnitCurve::easeIn().value(1), 1, 1e-12);
    // Input beyond 1 is clamped, so a linear curve does not overshoot its end value.
    EXPECT_EQ(UnitCurve::linear().value(1.5), 1);
}

}  // namespace drawing_tests
