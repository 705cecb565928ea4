// The drawn effects in a headless host: the waveform strip, the agent
// pointer overlay and the spray, probed by pixel on the virtual frame clock.

#include <gtest/gtest.h>

#include "StyleguideViewTest.h"
#include "nvk/EffectViews.h"
#include "nvk/SpraySimulation.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk::effect_view_tests {

// Renders the drawn effects over white at scale 2 and probes single pixels, so a spot where
// nothing is drawn reads as white. The small Waveform and Sprayer views create their state inside
// body and hand it out through shared pointers, which are empty until the host has rendered once.
// A test therefore renders first, then sets the state, updates the host and steps the frame clock.
// The result of advanceTime tells whether the view still wants frames, which is how the tests see
// an effect come to rest.
ui::HeadlessHost::Options options(ui::Size size) {
    ui::HeadlessHost::Options o;
    o.size = size;
    o.scale = 2;
    o.background = ui::Color::white;
    return o;
}

// Each channel must differ by less than the tolerance; alpha is not compared. With the default
// 0.08, a red of 0.95 passes for 1 and 0.9 does not.
bool isColor(ui::RGBA c, double r, double g, double b, double tolerance = 0.08) {
    return std::abs(c.red - r) < tolerance && std::abs(c.green - g) < tolerance && std::abs(c.blue - b) < tolerance;
}

class EffectViews : public test_support::StyleguideViewTest {};

// Both outer pointers are shared with the test, and body fills the optionals inside them.
// Dereferencing one before the first render would read an empty optional.
struct Waveform {
    std::shared_ptr<std::optional<ui::State<SampleWindow>>> window;
    std::shared_ptr<std::optional<ui::State<bool>>> sampling;
    ui::View body(ui::ViewContext& ctx) const {
        auto w = ctx.state(SampleWindow(std::make_shared<std::vector<float>>()));
        auto s = ctx.state(true);
        *window = w;
        *sampling = s;
        return AudioWaveformView{w.get(), s.get(), 60, 2, 2, 0, ui::Color::rgb(1, 0, 0), ui::Color::rgb(0, 0, 1),
                                 ui::StrokeStyle{2}, [](float v) { return v; }};
    }
};

TEST_F(EffectViews, WaveformBarsScrollInFromTheRight) {
    auto window = std::make_shared<std::optional<ui::State<SampleWindow>>>();
    auto sampling = std::make_shared<std::optional<ui::State<bool>>>();
    ui::HeadlessHost host(Waveform{window, sampling}, options({40, 22}));
    host.render();
    (*window)->set(std::make_shared<std::vector<float>>(std::vector<float>{1.0f, 1.0f}));
    host.update();
    for (int i = 0; i < 3; ++i) host.advanceTime(1.0 / 30);  // past one 4-point pitch
    auto frame = host.render();
    // The new full bar stands near the right edge, x = 40 - offset; 20 points tall, centred.
    bool red = false;
    // Steps of half a point are one pixel at scale 2. The first red pixel ends the search, so the
    // check does not depend on how far the strip has scrolled.
    for (double x = 30; x <= 40 && !red; x += 0.5) red = isColor(frame->pixelAt({x, 11}), 1, 0, 0);
    EXPECT_TRUE(red) << "a present bar";
    // The scroll offset decides where the short bars fall, so one blue hit among three
    // neighbouring positions is enough.
    EXPECT_TRUE(isColor(frame->pixelAt({10.5, 11}), 0, 0, 1) || isColor(frame->pixelAt({9.5, 11}), 0, 0, 1) ||
                isColor(frame->pixelAt({11.5, 11}), 0, 0, 1))
        << "missing slots at the minimum height";
    EXPECT_TRUE(isColor(frame->pixelAt({10.5, 3}), 1, 1, 1)) << "above a missing bar";

    (*sampling)->set(false);
    host.update();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(host.advanceTime(1.0 / 60)) << "not sampling: the strip stands still";
}

TEST_F(EffectViews, ArrowheadIsABlackArrowInAWhiteRimWithItsBubble) {
    // The view is half the native size in both directions, 500 by 250 against 1000 by 500, so the
    // pointer at (100, 50) is drawn at (50, 25).
    ui::HeadlessHost host(AgentArrowheadStaticOverlayView{{100, 50}, {1000, 500}, "Looking", 70, 4},
                          options({500, 250}));
    auto frame = host.render();
    // S = (50, 25); a design point (u, v) lands at S + 2 (u, v).
    auto at = [](double u, double v) { return ui::Point{50 + 2 * u, 25 + 2 * v}; };
    EXPECT_TRUE(isColor(frame->pixelAt(at(12, 16)), 0, 0, 0)) << "inside the inner arrow";
    EXPECT_TRUE(isColor(frame->pixelAt(at(1.4, 6)), 1, 1, 1)) << "the rim";
    EXPECT_TRUE(isColor(frame->pixelAt(at(30, 28)), 1, 1, 1)) << "outside the cursor";
    EXPECT_LT(frame->pixelAt(at(36, 15)).red, 0.995) << "the soft shadow reaches just past the edge";
    // The bubble below and to the right of the cursor square: white over a light shadow.
    EXPECT_TRUE(isColor(frame->pixelAt({50 + 74 + 2, 25 + 74 + 2}), 1, 1, 1));

    ui::HeadlessHost none(AgentArrowheadStaticOverlayView{{100, 50}, {0, 0}, std::nullopt, 70, 4},
                          options({500, 250}));
    EXPECT_TRUE(isColor(none.render()->pixelAt(at(12, 16)), 1, 1, 1)) << "no native size: nothing";
}

struct Sprayer {
    std::shared_ptr<std::optional<ui::State<long>>> count;
    ui::View body(ui::ViewContext& ctx) const {
        // The literal is 0L so that the state is a State<long>, the type the shared optional
        // holds.
        auto n = ctx.state(0L);
        *count = n;
        SpraySimulation spray(false, {ui::Circle{}.fill(ui::Color::rgb(1, 0, 0)) | ui::frame(12, 12)}, n.get(), 0,
                              ui::UnitPoint::center(), ParticleLayer::local());
        return ui::View(ui::Color::clear) | ui::frame(40, 40) | spray;
    }
};

TEST_F(EffectViews, SprayPingsBurstAndSettleThenStopAskingForFrames) {
    auto count = std::make_shared<std::optional<ui::State<long>>>();
    ui::HeadlessHost host(Sprayer{count}, options({400, 480}));
    host.render();
    EXPECT_FALSE(host.advanceTime(1.0 / 60)) << "idle: no frames";
    (*count)->set(1);
    host.update();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(host.advanceTime(1.0 / 60));
    auto frame = host.render();
    int red = 0;
    // The tolerance of 0.3 also counts particles partly blended with the white page, such as (1,
    // 0.25, 0.25).
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 400; x += 2) red += isColor(frame->pixel(x, y), 1, 0, 0, 0.3) ? 1 : 0;
    EXPECT_GT(red, 10) << "particles above the host view";
    // The limit of 600 frames, ten seconds at 60 a second, turns a spray that never settles into a
    // failure instead of an endless loop.
    int frames = 0;
    while (host.advanceTime(1.0 / 60) && frames < 600) ++frames;
    EXPECT_LT(frames, 600) << "the burst settles and the timeline pauses";
}

}  // namespace nvk::effect_view_tests
