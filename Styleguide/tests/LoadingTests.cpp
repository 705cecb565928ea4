// The loading treatment: shining in step on the shared timer, the time-out
// and its warning, the placeholder's layers, loading shapes, shimmer bars,
// the loading overlay and the loading-state views.

#include <gtest/gtest.h>

#include <cmath>

#include "CapturingLogSink.h"
#include "nvk/AssetTokens.h"
#include "nvk/LoadingOverlay.h"
#include "nvk/LoadingStateViews.h"
#include "nvk/MainExecutor.h"
#include "nvk/ShineEffect.h"
#include "nvk/Shimmer.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include "StyleguideViewTest.h"

namespace nvk::loading_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// A view whose state the test holds.
template <class T>
struct Holder {
    // Empty until body has run once, so a test must let the host evaluate the view before it
    // dereferences the inner optional and calls set.
    std::shared_ptr<std::optional<State<T>>> out;
    std::function<View(const T&)> make;
    T initial;
    View body(ViewContext& ctx) const {
        // Asks the context for the state on each evaluation and hands the handle out through the
        // shared pointer. A later set from the test followed by host.update() therefore runs make
        // again with the new value.
        auto v = ctx.state(initial);
        *out = v;
        return make(v.get());
    }
};

// Compared exactly, with no tolerance, so a white pixel carrying even a faint tint of sheen fails
// the check.
const RGBA kWhite{1, 1, 1, 1};

class LoadingTests : public test_support::StyleguideViewTest {
protected:
    // Scale 1 makes one point one pixel, so the coordinates in the tests index the bitmap
    // directly. With no background, pixels the view does not cover keep alpha 0, which the circle
    // and shape checks rely on.
    static HeadlessHost::Options options(Size size) {
        HeadlessHost::Options o;
        o.size = size;
        o.scale = 1;
        o.background = std::nullopt;
        return o;
    }
    // Both clocks: the main executor's (timers, tasks) and the animations'.
    void run(HeadlessHost& host, double seconds, double step = 0.05) {
        // The small slack keeps rounding in the summed t from adding a step: 0.75 s at 0.05 s
        // gives fifteen steps. A duration that is not a multiple of the step is overrun, not cut
        // short.
        for (double t = 0; t < seconds - 1e-9; t += step) {
            // The executor moves first, so a timer due within this step fires before the animation
            // clock passes it. The cast drops fractions of a millisecond, so a step must be a
            // whole number of milliseconds or the two clocks drift apart.
            main.advance(Duration::milliseconds(static_cast<std::int64_t>(step * 1000)));
            host.advanceTime(step);
        }
    }
    static Color red() { return Assets::Color::OneOff::loadingForeground(); }
    static RGBA redLight() { return red().resolve(ColorScheme::light); }
    // Only meaningful over white content: white has green 1, and the sheen's colour pulls that
    // channel down as the band crosses the pixel.
    static bool shining(const RGBA& pixel) { return pixel.green < 0.9; }
    // Within two units of eight-bit rounding.
    static void expectNear(const RGBA& a, const RGBA& b, const char* what) {
        // About 0.0078 per channel, and alpha is compared as well as the three colours.
        const double t = 2.0 / 255;
        EXPECT_TRUE(std::abs(a.red - b.red) < t && std::abs(a.green - b.green) < t && std::abs(a.blue - b.blue) < t &&
                    std::abs(a.alpha - b.alpha) < t)
            << what << ": " << a.red << " " << a.green << " " << a.blue << " " << a.alpha << " vs " << b.red << " "
            << b.green << " " << b.blue << " " << b.alpha;
    }
};

// Samples one tile in mid-sweep, brings in a second tile between two ticks, then samples both at
// the same offset after the next tick. Were the late view to start its own clock at 1.0 s, the two
// centres would show different points of the sweep.
TEST_F(LoadingTests, ShiningViewsSweepInStepOnTheSharedTimer) {
    auto late = std::make_shared<std::optional<State<bool>>>();
    auto tile = [](View v) { return std::move(v) | frame(60, 40); };
    HeadlessHost host(Holder<bool>{late,
                                   [&](const bool& showLate) {
                                       auto a = tile(Color::white) | shineWhileLoading(red(), std::nullopt, sineAmplitude, NVK_HERE("a"));
                                       auto b = tile(Color::white) | shineWhileLoading(red(), std::nullopt, sineAmplitude, NVK_HERE("b"));
                                       // Until the late tile appears, a plain white tile of the
                                       // same size holds its place. The layout stays the same
                                       // throughout, with the tile centres at x = 30 and x = 90.
                                       return HStack({.spacing = 0},
                                                     {std::move(a) | environment<IsLoadingKey>(true),
                                                      If(showLate, std::move(b) | environment<IsLoadingKey>(true),
                                                         tile(Color::white))});
                                   },
                                   false},
                      options({120, 40}));
    main.runUntilIdle();
    host.update();
    run(host, 0.75);
    auto first = host.render();
    EXPECT_TRUE(shining(first->pixelAt({30, 20}))) << "mid-sweep after the immediate tick";
    EXPECT_EQ(first->pixelAt({90, 20}), kWhite);

    run(host, 0.25);  // 1.0 s: the first sweep nears its end
    (*late)->set(true);
    host.update();
    run(host, 0.5);  // 1.5 s: the timer's next firing starts both
    // The sample falls 0.75 s after the 1.5 s tick, the same offset as the first sample at 0.75 s,
    // so the band is again over the centre of the tile.
    run(host, 0.75);  // 2.25 s: both mid-sweep
    auto both = host.render();
    auto left = both->pixelAt({30, 20});
    EXPECT_TRUE(shining(left));
    expectNear(left, both->pixelAt({90, 20}), "the late view sweeps on the same ticks");
    EXPECT_EQ(main.pendingTimerCount() >= 1, true);
}

// Takes a row of pixels and the graph's counters, advances one short step and compares. The pixels
// must differ while the counters stay equal, so the sweep has to be animated at drawing time and
// not by rebuilding the view.
TEST_F(LoadingTests, AFrameOfTheSweepMovesTheBandWithoutEvaluatingAnything) {
    HeadlessHost host(View(Color::white) | frame(120, 40) |
                          shineWhileLoading(red(), std::nullopt, sineAmplitude, NVK_HERE("a")) |
                          environment<IsLoadingKey>(true),
                      options({120, 40}));
    main.runUntilIdle();
    host.update();
    run(host, 0.5);  // mid-sweep, a second before the next tick
    std::vector<RGBA> row;
    {
        auto first = host.render();
        // Reads the 120 pixel centres along the middle row and copies their values, because the
        // bitmap handle goes out of scope before the next frame is rendered.
        for (double x = 0.5; x < 120; x += 1) row.push_back(first->pixelAt({x, 20}));
    }
    // Read after the first render, so the work of the initial evaluation and layout is not charged
    // to the frame being measured.
    const auto bodies = host.graph().bodyEvaluationCount();
    const auto sizes = host.graph().sizeComputationCount();
    // A single step, from 0.5 s to 0.55 s. It stays clear of the next tick, which could evaluate
    // the view for a reason of its own.
    run(host, 0.05);
    auto next = host.render();
    EXPECT_EQ(host.graph().bodyEvaluationCount(), bodies);
    EXPECT_EQ(host.graph().sizeComputationCount(), sizes) << "nothing is laid out again";
    int moved = 0;
    // Each comparison adds 0 or 1, so moved counts the columns whose green changed by more than
    // rounding. Adding 0.5 to i returns to the same pixel centres as the first pass.
    for (std::size_t i = 0; i < row.size(); ++i) moved += std::abs(next->pixelAt({i + 0.5, 20}).green - row[i].green) > 2.0 / 255;
    EXPECT_GT(moved, 10) << "the band moved";
}

// Follows one view through a full period, a long stretch after the time-out, and a restart. The
// captured log shows when a period ends, and the pixels show whether the sheen is playing.
TEST_F(LoadingTests, TheTimeOutStopsTheSheenLogsOnceAndLoadingAgainRestartsIt) {
    test_support::CapturedLogEntries logs;
    auto loadingState = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Holder<bool>{loadingState,
                                   [this](const bool& loading) {
                                       // A fixed source location instead of NVK_HERE lets the
                                       // whole log message be compared literally, whatever line
                                       // this code sits on.
                                       return View(Color::white) | frame(60, 40) |
                                              shineWhileLoading(red(), Duration::seconds(60), sineAmplitude,
                                                                SourceLocation("Gallery/Cards", 12, "card(_:)")) |
                                              environment<IsLoadingKey>(loading);
                                   },
                                   true},
                      options({60, 40}));
    main.runUntilIdle();
    host.update();
    // Loading off and on before the time-out does not restart the period.
    run(host, 20, 0.25);
    (*loadingState)->set(false);
    // Updating between the two sets lets the view see loading as false. Without it the state would
    // already be true again at the next evaluation and the interruption would go untested.
    host.update();
    (*loadingState)->set(true);
    host.update();
    // Brings the total to 60.25 s. Had the interruption at 20 s restarted the 60 s period, the
    // time-out would fall at 80 s and the log would still be empty here.
    run(host, 40.25, 0.25);
    EXPECT_EQ(logs.messages("styleguide"),
              (std::vector<std::string>{"Shine modifier timed out in Gallery/Cards:12 (card(_:))"}));

    // Timed out: still loading, but no sheen on the next ticks.
    run(host, 1.5 + 0.75 - std::fmod(60.25, 1.5), 0.25);
    // Since fmod(60.25, 1.5) is 0.25, the run above lasts 2 s and ends at 62.25 s, 0.75 s after
    // the tick at 61.5 s. Six steps of 0.25 s then span a whole 1.5 s interval, so a sheen at any
    // part of the sweep would meet one of the samples.
    for (int i = 0; i < 6; ++i) {
        run(host, 0.25, 0.25);
        EXPECT_EQ(host.render()->pixelAt({30, 20}), kWhite) << i;
    }
    // Two more lengths of the period pass while loading stays true, and neither may add an entry.
    run(host, 120, 0.5);
    EXPECT_EQ(logs.messages("styleguide").size(), 1u) << "once per period";

    // Loading turns false and true again: the sheen plays and a new period starts.
    (*loadingState)->set(false);
    host.update();
    (*loadingState)->set(true);
    host.update();
    bool shone = false;
    // Eight steps make 2 s, longer than the 1.5 s between ticks, so a tick must fall inside the
    // loop wherever the restart landed. It stops at the first shining sample.
    for (int i = 0; i < 8 && !shone; ++i) {
        run(host, 0.25, 0.25);
        shone = shining(host.render()->pixelAt({30, 20}));
    }
    EXPECT_TRUE(shone);
    // Together with the 0.25 to 2 s spent in the loop, this ends between 60.25 and 62 s after the
    // restart: past one period and well short of a second, so exactly one entry is added.
    run(host, 60, 0.5);
    EXPECT_EQ(logs.messages("styleguide").size(), 2u);
}

TEST_F(LoadingTests, ThePlaceholderNamesTheLoadingModifierWhenItTimesOut) {
    test_support::CapturedLogEntries logs;
    HeadlessHost host(View(Color::white) | frame(20, 20) |
                          loading(true, std::nullopt, std::nullopt, red(), false, false),
                      options({20, 20}));
    main.runUntilIdle();
    run(host, 60.5, 0.5);
    auto messages = logs.messages("styleguide");
    ASSERT_EQ(messages.size(), 1u);
    // The start and end of the message are matched separately, which leaves the line number
    // between them free to change.
    EXPECT_TRUE(messages[0].starts_with("Shine modifier timed out in Styleguide/View+Loading.cpp:")) << messages[0];
    EXPECT_TRUE(messages[0].ends_with(" (loading(_:overlayView:overlayColor:shineColor:redacted:preserveViewIdentity:))"))
        << messages[0];
}

// Builds the same content with loading off and on, and compares tapping, hiding and announcement.
// Two further hosts then check the tint colour and which overlay takes precedence.
TEST_F(LoadingTests, ThePlaceholderIsInertTintedRedactedAndAnnouncedAsLoading) {
    int taps = 0;
    auto content = [&taps] {
        return VStack({Text("Title") | accessibilityIdentifier("title"),
                       Button("Go", [&taps] { ++taps; }) | accessibilityIdentifier("go"),
                       View(LoadingShape::circle()) | frame(10, 10)});
    };
    // The false pass is the control: the same click on the same button must count one tap, which
    // shows that the zero while loading is not just a click that missed.
    for (bool isLoading : {false, true}) {
        taps = 0;
        HeadlessHost host(content() | loading(isLoading, std::nullopt, Assets::Color::OneOff::loadingBackground(),
                                              red(), true, false),
                          options({200, 120}));
        host.update();
        host.click("go");
        EXPECT_EQ(taps, isLoading ? 0 : 1) << isLoading;
        auto title = host.element("title");
        // The element must still be found while loading; it is marked hidden, not removed from the
        // tree.
        ASSERT_TRUE(title);
        EXPECT_EQ(title->isHidden, isLoading);
        bool announced = false;
        for (const auto& e : host.graph().accessibilityElements(false)) announced = announced || e.label == "Loading";
        EXPECT_EQ(announced, isLoading);
    }

    // Overlay colour source-atop: only the content's opaque pixels take it.
    HeadlessHost tinted(View(Circle{}.fill(Color::white)) | frame(40, 40) |
                            loading(true, std::nullopt, Assets::Color::OneOff::loadingBackground(), red(), true, false),
                        options({40, 40}));
    auto bitmap = tinted.render();
    auto blue = Assets::Color::OneOff::loadingBackground().resolve(ColorScheme::light);
    EXPECT_EQ(bitmap->pixelAt({20, 20}), blue);
    // The circle has radius 20 around (20, 20), and (1, 1) lies about 26.9 from that centre. A
    // tint painted over the whole frame would give this corner a non-zero alpha.
    EXPECT_EQ(bitmap->pixelAt({1, 1}).alpha, 0);

    // The overlay view wins over the colour.
    HeadlessHost viewOverlay(View(Color::white) | frame(20, 20) |
                                 loading(true, View(Color::green), Assets::Color::OneOff::loadingBackground(), red(), false,
                                         false),
                             options({20, 20}));
    // Both an overlay view and an overlay colour are passed, so a green pixel here proves which of
    // them was used.
    expectNear(viewOverlay.render()->pixelAt({10, 10}), Color::green.resolve(ColorScheme::light), "overlay view");
}

// Loading reaches the three views only through the environment key, with no argument of their own.
// The shape draws only while loading, the hidden text keeps its space, and the empty text leaves
// the tree.
TEST_F(LoadingTests, LoadingShapesAndHidingFollowTheEnvironment) {
    auto blue = Assets::Color::OneOff::loadingBackground().resolve(ColorScheme::light);
    for (bool isLoading : {false, true}) {
        HeadlessHost host(HStack({.spacing = 0}, {View(LoadingShape::rectangle()) | frame(20, 20) | accessibilityIdentifier("shape"),
                                                  Text("Hidden") | accessibilityIdentifier("hidden") | hiddenIfLoading(),
                                                  Text("Empty") | accessibilityIdentifier("empty") | emptyIfLoading()}) |
                              environment<IsLoadingKey>(isLoading),
                          options({200, 20}));
        auto bitmap = host.render();
        // The centre is taken from the laid-out frame because the texts beside the shape change
        // the width of the row between the two passes.
        Rect shape = host.frame("shape");
        EXPECT_EQ(bitmap->pixelAt({shape.midX(), shape.midY()}), (isLoading ? blue : RGBA{0, 0, 0, 0}));
        EXPECT_GT(host.frame("hidden").width(), 20) << "keeps its size while loading";
        EXPECT_EQ(host.element("empty").has_value(), !isLoading);
    }
}

// Finds the bar's edges by scanning one pixel row. A share of 0.6 of 300 is 180, which gives 0 to
// 180 at the leading edge, 120 to 300 at the trailing edge and 60 to 240 in the centre.
TEST_F(LoadingTests, ShimmerBarsTakeTheirShareOfTheWidthAtTheAlignedEdge) {
    struct Case {
        TextAlignment alignment;
        double from, to;
    };
    for (auto c : {Case{TextAlignment::leading, 0, 180}, Case{TextAlignment::trailing, 120, 300},
                   Case{TextAlignment::center, 60, 240}}) {
        HeadlessHost host(Shimmer::text(0.6) | multilineTextAlignment(c.alignment), options({300, 40}));
        host.render();
        auto bitmap = host.render();
        // The range is half-open: a bar covering columns 0 to 179 yields first 0 and last 180. If
        // nothing is drawn, last stays at -1 and fails the comparison.
        double first = -1, last = -1;
        for (int x = 0; x < 300; ++x) {
            if (bitmap->pixel(x, 22).alpha > 0.5) {
                if (first < 0) first = x;
                last = x + 1;
            }
        }
        EXPECT_NEAR(first, c.from, 1) << static_cast<int>(c.alignment);
        EXPECT_NEAR(last, c.to, 1) << static_cast<int>(c.alignment);
    }
    // Repeated widths still give one bar each.
    HeadlessHost lines(Shimmer::multilineText({0.5, 0.5, 0.5}, 4), options({100, 120}));
    lines.render();
    auto bitmap = lines.render();
    int bars = 0;
    bool inBar = false;
    for (int y = 0; y < 120; ++y) {
        bool covered = bitmap->pixel(10, y).alpha > 0.5;
        // Counts entries into a covered run, not covered rows, so a bar counts once whatever its
        // height. Column 10 lies inside each bar, since half of 100 is 50 wide, and the gaps
        // between bars separate the runs.
        if (covered && !inBar) ++bars;
        inBar = covered;
    }
    EXPECT_EQ(bars, 3);
}

// In the table the content is hidden only when both loading and hides are true, while the overlay
// depends on loading alone.
TEST_F(LoadingTests, TheOverlayShowsWhileLoadingAndMayHideTheContent) {
    struct Case {
        bool loading, hides;
        bool contentHidden, overlayShown;
    };
    for (auto c : {Case{false, true, false, false}, Case{true, false, false, true}, Case{true, true, true, true}}) {
        int built = 0;
        HeadlessHost host(Text("Content") | accessibilityIdentifier("content") |
                              loadingOverlay(c.hides, Alignment::center,
                                             [&built] {
                                                 ++built;
                                                 return Text("Busy") | accessibilityIdentifier("busy");
                                             }) |
                              environment<IsLoadingKey>(c.loading),
                          options({200, 40}));
        host.update();
        EXPECT_EQ(host.element("content")->isHidden, c.contentHidden);
        EXPECT_EQ(host.element("busy").has_value(), c.overlayShown);
        // Hidden content still takes part in layout, so its width stays positive in the third case
        // too.
        EXPECT_GT(host.frame("content").width(), 0);
        // Holds for the case that is not loading as well: the builder runs once even though its
        // view does not appear.
        EXPECT_EQ(built, 1);
    }
}

TEST_F(LoadingTests, LoadingStateViewsPickTheirBranch) {
    using S = OptionalStringLoadingState;
    // Hosts a view on its own and returns the labels a reader would meet, so each branch is
    // recognised by its text. The host lives only for the call.
    auto labels = [](View v) {
        HeadlessHost host(std::move(v), options({300, 60}));
        host.update();
        std::vector<std::string> out;
        for (const auto& e : host.graph().accessibilityElements(false)) out.push_back(e.label);
        return out;
    };
    int placeholders = 0;
    auto placeholder = [&placeholders] {
        ++placeholders;
        return Text("placeholder");
    };
    const std::vector<std::string> hi{"Hi"};
    EXPECT_EQ(labels(loadingText(S::loaded(std::string("Hi")), true, false, placeholder)), hi);
    // A loaded value that is empty shows nothing at all. It does not fall back to the placeholder,
    // and the count of 0 further down confirms that its builder was never called.
    EXPECT_TRUE(labels(loadingText(S::loaded(std::nullopt), true, false, placeholder)).empty());
    // The same partial value gives two results depending on the flags: here it is replaced by the
    // loading announcement, and with both flags false its own text is read out.
    EXPECT_EQ(labels(loadingText(S::loading(std::optional<std::string>("Soon")), true, true, placeholder)),
              (std::vector<std::string>{"Loading"}));
    EXPECT_EQ(labels(loadingText(S::loading(std::optional<std::string>("Soon")), false, false, placeholder)),
              (std::vector<std::string>{"Soon"}));
    EXPECT_EQ(placeholders, 0);
    // With no partial value there is nothing to draw, so this is the one call that builds the
    // placeholder, raising the count from 0 to 1.
    EXPECT_EQ(labels(loadingText(S::loading(), true, false, placeholder)), (std::vector<std::string>{"placeholder"}));
    EXPECT_EQ(placeholders, 1);

    std::vector<std::string> seen;
    // This form hands the partial value to the builder. The returned views are dropped without a
    // host, so the entries in seen show that the builder runs during the call itself.
    loadingText(ErrorlessLoadingState<std::string>::loading("later"), [&seen](const std::optional<std::string>& p) {
        seen.push_back(p.value_or("<none>"));
        return View();
    });
    loadingText(S::loading(std::optional<std::string>()), false, [&seen](const std::optional<std::string>& p) {
        seen.push_back(p.value_or("<none>"));
        return View();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"later", "<none>"}));
    auto content = loadingContentOrPlaceholder<int>(
        ErrorlessLoadingState<int>::loading(7), [](const int& v) { return Text(std::to_string(v)); }, true,
        [] { return Text("none"); });
    // A partial value is enough to show the content: the state is still loading, yet 7 is
    // displayed and not the placeholder.
    EXPECT_EQ(labels(content), (std::vector<std::string>{"7"}));
}

}  // namespace nvk::loading_tests
