// The canvas's graphics context (fills, strokes, transforms, clipping,
// layers, filters, text and symbols) and the frame timeline's schedule.

#include <gtest/gtest.h>

#include "nvk/ui/Canvas.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/TimelineView.h"

using namespace nvk::ui;

namespace canvas_timeline_tests {

// At scale 1 a point is one pixel, and the white background makes unpainted places read (1, 1, 1),
// which the tests use as proof that nothing was drawn there.
HeadlessHost::Options options(Size size = {100, 100}) {
    HeadlessHost::Options o;
    o.size = size;
    o.scale = 1;
    o.background = Color::white;
    return o;
}

Path square(double x, double y, double side) {
    Path p;
    p.addRect(Rect(x, y, side, side));
    return p;
}

// Alpha is not compared. The tolerance leaves room for 8-bit rounding: a half stored as 128 reads
// 0.502, well within 0.03 of 0.5.
bool near(RGBA c, double r, double g, double b, double tolerance = 0.03) {
    return std::abs(c.red - r) < tolerance && std::abs(c.green - g) < tolerance && std::abs(c.blue - b) < tolerance;
}

TEST(Canvas, FillsStrokesTransformsAndClipsInItsOwnSpace) {
    // The padding puts the canvas's origin at (10, 10) of the bitmap, so each sample below is a
    // canvas point plus 10 in both directions.
    HeadlessHost host(Canvas([](GraphicsContext& g, Size s) {
                          EXPECT_EQ(s, (Size{60, 40}));
                          g.fill(square(0, 0, 10), Color::rgb(1, 0, 0));
                          g.translateBy(20, 0);
                          // After the move and the scale, a local x lands at 20 + 2x: the 5-point
                          // square covers 20 to 30 in the canvas and 30 to 40 in the bitmap, where
                          // (35, 15) is sampled.
                          g.scaleBy(2, 2);
                          g.fill(square(0, 0, 5), Color::rgb(0, 0, 1));  // 20...30
                          // The move is measured in the doubled units, so -10 and 10 shift the
                          // origin by -20 and 20 canvas points.
                          g.translateBy(-10, 10);                         // at (0, 20) in canvas space
                          g.clip(square(0, 0, 2.5));                      // 0...5 in canvas space
                          g.fill(square(0, 0, 10), Color::rgb(0, 1, 0));  // only the clipped corner
                          // The bounds are reported in the current local space, hence 2.5 rather
                          // than the 5 canvas points they cover.
                          EXPECT_EQ(g.clipBoundingRect(), Rect(0, 0, 2.5, 2.5));
                      }) | frame({.width = 60, .height = 40}) | padding(10) | frame({.width = 100, .height = 100, .alignment = Alignment::topLeading}),
                      options());
    auto bitmap = host.render();
    EXPECT_TRUE(near(bitmap->pixelAt({15, 15}), 1, 0, 0));
    EXPECT_TRUE(near(bitmap->pixelAt({35, 15}), 0, 0, 1));
    EXPECT_TRUE(near(bitmap->pixelAt({12, 32}), 0, 1, 0));
    // This is canvas point (8, 28): inside the green fill, which reaches 20 points from its
    // corner, but beyond the clip, which ends after 5.
    EXPECT_TRUE(near(bitmap->pixelAt({18, 38}), 1, 1, 1)) << "outside the clip";
    EXPECT_TRUE(near(bitmap->pixelAt({45, 15}), 1, 1, 1));
}

TEST(Canvas, LayersCompositeOnceWithOpacityAndSubtractingClip) {
    HeadlessHost host(Canvas([](GraphicsContext& g, Size) {
                          // The opacity is set on the outer context and applies to the finished
                          // layer, inside which the fills are opaque.
                          g.opacity = 0.5;
                          g.drawLayer([](GraphicsContext& layer) {
                              // Two overlapping fills in one layer: the overlap is not darker.
                              layer.fill(square(0, 0, 30), Color::rgb(0, 0, 0));
                              // The two squares share x from 10 to 30. Blended one by one at half
                              // opacity, black over white would reach 0.25 there; as one layer it
                              // stays at 0.5.
                              layer.fill(square(10, 0, 30), Color::rgb(0, 0, 0));
                          });
                          // The opacity goes back to 1 before the red fill, which is expected at
                          // full strength.
                          g.opacity = 1;
                          // Outer minus inner, by an even-odd clip around the inner shape.
                          Path around = square(50, 50, 40);
                          Path hole = square(60, 60, 20);
                          // The 40 to 100 square encloses `around`, so it trims none of its outer
                          // edge. Under the even-odd rule a point within both `cut` and `hole` is
                          // crossed twice and counts as outside, which leaves the hole unpainted.
                          Path cut = square(40, 40, 60);
                          cut.addPath(hole);
                          g.clip(cut, FillRule::evenOdd);
                          g.fill(around, Color::rgb(1, 0, 0));
                      }),
                      options());
    auto bitmap = host.render();
    EXPECT_TRUE(near(bitmap->pixelAt({5, 5}), 0.5, 0.5, 0.5));
    EXPECT_TRUE(near(bitmap->pixelAt({20, 5}), 0.5, 0.5, 0.5)) << "the overlap composites once";
    EXPECT_TRUE(near(bitmap->pixelAt({55, 55}), 1, 0, 0));
    EXPECT_TRUE(near(bitmap->pixelAt({70, 70}), 1, 1, 1)) << "the subtracted shape";
}

TEST(Canvas, FiltersTextAndSymbols) {
    HeadlessHost host(Canvas(
                          [](GraphicsContext& g, Size) {
                              // Each filter is added inside a layer of its own and ends with it;
                              // otherwise the brightness would also turn the later square, text
                              // and symbol white.
                              g.drawLayer([](GraphicsContext& layer) {
                                  layer.addBrightness(1);
                                  layer.fill(square(0, 0, 20), Color::rgb(0, 0, 0));
                              });
                              g.drawLayer([](GraphicsContext& layer) {
                                  layer.addBlur(6);
                                  layer.fill(square(40, 0, 20), Color::rgb(0, 0, 0));
                              });
                              g.draw("Hi", Font::system(20), {0, 50}, Color::rgb(0, 0, 1));
                              auto symbol = g.resolveSymbol(0);
                              // A failed ASSERT here leaves only the drawing closure, not the
                              // test; the symbol is then not drawn and the sample at (80, 80)
                              // fails as well.
                              ASSERT_TRUE(symbol);
                              EXPECT_EQ(symbol->size, (Size{10, 10}));
                              // Symbols are looked up by their place in the list after the
                              // closure. It holds one, so index 1 yields an empty result.
                              EXPECT_FALSE(g.resolveSymbol(1));
                              // Centred on (80, 80), the 10-point symbol covers 75 to 85. Placed
                              // by its top left corner it would cover (86, 86), which the last
                              // check expects to be white.
                              g.draw(*symbol, {80, 80});
                          },
                          {Color::rgb(0, 1, 0) | frame({.width = 10, .height = 10})}),
                      options());
    auto bitmap = host.render();
    EXPECT_TRUE(near(bitmap->pixelAt({10, 10}), 1, 1, 1)) << "brightness 1 makes black white";
    EXPECT_GT(bitmap->pixelAt({38, 10}).red, 0.05) << "the blur spreads past the edge";
    // Two points left of the square's edge the pixel must be a grey: neither untouched white nor
    // the full black of the fill.
    EXPECT_LT(bitmap->pixelAt({38, 10}).red, 0.95);
    EXPECT_LT(bitmap->pixelAt({50, 10}).red, 0.6);
    // Where the glyphs put ink depends on the font, so a region is searched for one bluish pixel,
    // with a wide tolerance for smoothed edges.
    bool blue = false;
    for (int x = 0; x < 30 && !blue; ++x)
        for (int y = 50; y < 75 && !blue; ++y) blue = near(bitmap->pixel(x, y), 0, 0, 1, 0.2);
    EXPECT_TRUE(blue) << "the text";
    EXPECT_TRUE(near(bitmap->pixelAt({80, 80}), 0, 1, 0));
    EXPECT_TRUE(near(bitmap->pixelAt({86, 86}), 1, 1, 1)) << "centred on the point";
}

struct Clocked {
    // One entry is added each time the timeline builds its content, so the size counts the builds
    // and the last entry is the newest.
    std::shared_ptr<std::vector<TimelineContext>> seen;
    bool paused;
    double interval = 0;
    View body() const {
        // The closure captures its own shared pointer rather than `this`, so it does not depend on
        // this value staying alive.
        auto s = seen;
        return TimelineView({interval, paused}, [s](const TimelineContext& t) {
            s->push_back(t);
            // The date becomes the red channel, so a pixel tells which time was drawn. That works
            // for dates from 0 to 1.
            return View(Color::rgb(t.date, 0, 0));
        });
    }
};

TEST(TimelineView, RebuildsEachFrameWhileRunningAndNeverWhilePaused) {
    auto seen = std::make_shared<std::vector<TimelineContext>>();
    HeadlessHost running(Clocked{seen, false}, options());
    running.render();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_FALSE(seen->back().previousDate);
    // The result tells whether a frame was asked for. Steps of 0.25 are exact in binary, so the
    // dates can be compared without slack.
    EXPECT_TRUE(running.advanceTime(0.25));
    EXPECT_TRUE(running.advanceTime(0.25));
    ASSERT_EQ(seen->size(), 3u);
    EXPECT_DOUBLE_EQ(seen->back().date, running.time());
    EXPECT_DOUBLE_EQ(*seen->back().previousDate, running.time() - 0.25);
    EXPECT_NEAR(running.render()->pixelAt({50, 50}).red, running.time(), 0.01);

    auto pausedSeen = std::make_shared<std::vector<TimelineContext>>();
    HeadlessHost paused(Clocked{pausedSeen, true}, options());
    paused.render();
    // The count is taken after the first render, so that any later evaluation of a body shows as a
    // difference.
    const auto evaluations = paused.graph().bodyEvaluationCount();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(paused.advanceTime(1.0 / 60)) << "no frame asked for";
    EXPECT_EQ(pausedSeen->size(), 1u);
    EXPECT_EQ(paused.graph().bodyEvaluationCount(), evaluations);

    auto slow = std::make_shared<std::vector<TimelineContext>>();
    HeadlessHost interval(Clocked{slow, false, 0.1}, options());
    interval.render();
    // A step of 0.0625 s is shorter than the 0.1 s interval, so a build falls on every second
    // step; three of those and the first build make four.
    for (int i = 0; i < 6; ++i) interval.advanceTime(0.0625);
    EXPECT_EQ(slow->size(), 4u) << "at 0, 0.125, 0.25 and 0.375 s only";
}

}  // namespace canvas_timeline_tests
