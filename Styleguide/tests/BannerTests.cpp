// Banners by injected input on the virtual clock: dismissal sources, the
// timer that outlives a dismissal, swipe to dismiss with its rubber band,
// the standard error banner, the banner bar's hand-over and the blurred
// modal's clean-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nvk/AssetTokens.h"
#include "nvk/BannerBar.h"
#include "nvk/BannerLayout.h"
#include "nvk/BannerView.h"
#include "nvk/BlurredBackground.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/MainExecutor.h"
#include "nvk/StandardErrorBannerView.h"
#include "nvk/URLError.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

#include "StyleguideViewTest.h"

namespace nvk::banner_tests {

using namespace nvk::ui;
using Source = BannerView::DismissSource;

// Keeps one state value and rebuilds its view through make from the current value. The state is
// handed out through out, so a test drives the tree by setting it.
template <class T>
struct Holder {
    std::shared_ptr<std::optional<State<T>>> out;
    std::function<View(const T&)> make;
    T initial;
    View body(ViewContext& ctx) const {
        auto v = ctx.state(initial);
        *out = v;
        return make(v.get());
    }
};

// Within eight-bit rounding.
bool near(const RGBA& a, const RGBA& b) {
    // Two steps of an eight-bit channel, about 0.0078, compared strictly and for each channel on
    // its own.
    const double t = 2.0 / 255;
    return std::abs(a.red - b.red) < t && std::abs(a.green - b.green) < t && std::abs(a.blue - b.blue) < t &&
           std::abs(a.alpha - b.alpha) < t;
}

class BannerTests : public test_support::StyleguideViewTest {
protected:
    static HeadlessHost::Options options(Size size) {
        HeadlessHost::Options o;
        o.size = size;
        o.scale = 1;
        o.background = Color::white;
        return o;
    }
    // Moves the executor's clock and the host's animation clock together in steps of a tenth, so
    // timers and animations stay in line, and rebuilds after each step so that a change made by a
    // timer is animated in the steps that follow.
    void run(HeadlessHost& host, double seconds) {
        // The small margin absorbs rounding: ten additions of 0.1 give just under 1, so without it
        // a run of one second would take an eleventh step.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            main.advance(Duration::milliseconds(100));
            host.advanceTime(0.1);
            host.update();
        }
    }
    static BannerConfiguration configuration(CloseableStyle style) {
        BannerConfiguration c;
        c.id = "banner";
        c.title = "Title";
        c.subtitle = "Subtitle";
        c.closeableStyle = style;
        c.analyticsName = "test";
        return c;
    }
    std::vector<Source> sources;
    std::function<void(Source)> record() {
        // Captures the fixture, so a banner holding this callback must not outlive the test.
        // Sources from several hosts gather in the same list unless a test clears it.
        return [this](Source s) { sources.push_back(s); };
    }
};

TEST_F(BannerTests, DismissSourcesHaveExactRawValues) {
    EXPECT_EQ(BannerView::dismissSource("userAction"), Source::userAction);
    EXPECT_EQ(BannerView::dismissSource("userDismiss"), Source::userDismiss);
    EXPECT_EQ(BannerView::dismissSource("timer"), Source::timer);
    // The match is case-sensitive.
    EXPECT_FALSE(BannerView::dismissSource("UserAction"));
    EXPECT_FALSE(BannerView::dismissSource(""));
    EXPECT_EQ(BannerStyle::info(configuration(CloseableStyle::not_)).name(), "info");
    EXPECT_EQ(BannerStyle::error(configuration(CloseableStyle::not_)).name(), "error");
}

TEST_F(BannerTests, TapsAndButtonsReportTheirSources) {
    struct Case {
        const char* name;
        CloseableStyle style;
        bool withAction;
        Point click;
        // The sources expected in order. Empty means that the tap ran its action and the banner
        // reported no dismissal.
        std::vector<Source> expected;
        int actions;
    };
    // The banner is 300 × 80; the trailing close button sits 12 points in.
    const Case cases[] = {
        {"tap banner with action", CloseableStyle::tapBanner, true, {150, 40}, {Source::userAction}, 1},
        {"tap banner without action", CloseableStyle::tapBanner, false, {150, 40}, {Source::userDismiss}, 0},
        {"enclosing button runs the action only", CloseableStyle::not_, true, {150, 40}, {}, 1},
        {"trailing close button", CloseableStyle::trailingButton, false, {280, 40}, {Source::userDismiss}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture, so entries from the case before would otherwise be
        // compared here.
        sources.clear();
        int actions = 0;
        auto config = configuration(c.style);
        if (c.withAction) config.tapAction = BannerConfiguration::Action::custom([&] { ++actions; });
        HeadlessHost host(BannerView{BannerStyle::info(config), record()} | frame(300, 80), options({300, 80}));
        // Work queued while the banner was built runs before the click, and the call after the
        // click delivers what the tap queued.
        main.runUntilIdle();
        host.click(c.click);
        main.runUntilIdle();
        EXPECT_EQ(sources, c.expected);
        EXPECT_EQ(actions, c.actions);
    }
}

// A text-underline bottom button is drawn with a rule under its title (a
// run of inked pixels longer than any glyph's), a trailing text button
// without; the title, subtitle and bottom button read as one
// accessibility element.
TEST_F(BannerTests, TheTextUnderlineButtonIsUnderlinedAndTheTextsReadAsOne) {
    struct Case {
        const char* name;
        bool bottom;
        bool underlined;
    };
    for (const auto& c : {Case{"bottom text-underline button", true, true}, Case{"trailing text button", false, false}}) {
        SCOPED_TRACE(c.name);
        auto config = configuration(CloseableStyle::not_);
        (c.bottom ? config.bottomButtonTitle : config.trailingButtonTitle) = "Try again";
        HeadlessHost host(BannerView{BannerStyle::info(config), record()} | frame(300, 110), options({300, 110}));
        main.runUntilIdle();
        auto bitmap = host.render();
        // Kept across the rows, while run starts again from zero in each row.
        int longest = 0;
        for (int y = 0; y < bitmap->pixelHeight(); ++y) {
            // Inked: far from the banner's own background in the row's
            // leading padding.
            const RGBA ground = bitmap->pixel(6, y);
            int run = 0;
            for (int x = 0; x < bitmap->pixelWidth(); ++x) {
                const RGBA p = bitmap->pixel(x, y);
                const double d = std::max({std::abs(p.red - ground.red), std::abs(p.green - ground.green), std::abs(p.blue - ground.blue)});
                // A pixel counts when its strongest channel differs from the row's ground by more
                // than 0.25, which passes over faint edges. One pixel below that breaks the run,
                // so separate letters do not add up.
                run = d > 0.25 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        if (c.underlined) {
            // The rule runs unbroken under the whole title, whereas a glyph's strokes are short.
            // The gap between the two limits, 40 and 20, keeps either case from passing by a
            // narrow margin.
            EXPECT_GE(longest, 40);
        } else {
            EXPECT_LT(longest, 20);
        }
        std::vector<std::string> withTitle;
        for (const auto& e : host.graph().accessibilityElements(false))
            if (e.label.find("Title") != std::string::npos || e.label.find("Subtitle") != std::string::npos) withTitle.push_back(e.label);
        // Texts read separately would give two entries or more. The bottom button's title joins
        // the combined label, while the trailing button's title stays out of it.
        ASSERT_EQ(withTitle.size(), 1u);
        EXPECT_EQ(withTitle.front(), c.bottom ? "Title, Subtitle, Try again" : "Title, Subtitle");
    }
}

// A banner with a tap action is one button a reader presses, and its Close
// and text buttons stay elements of their own that a reader presses too.
TEST_F(BannerTests, APressableBannersInnerButtonsAreElementsOfTheirOwn) {
    struct Case {
        const char* name;
        CloseableStyle style;
        std::optional<std::string> trailingTitle;
        std::string inner;
        Source innerSource;
    };
    const Case cases[] = {
        {"close button", CloseableStyle::trailingButton, std::nullopt, "Close", Source::userDismiss},
        {"leading close button", CloseableStyle::leadingButton, std::nullopt, "Close", Source::userDismiss},
        {"text button", CloseableStyle::not_, "Try again", "Try again", Source::userAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sources.clear();
        int actions = 0;
        auto config = configuration(c.style);
        config.trailingButtonTitle = c.trailingTitle;
        config.tapAction = BannerConfiguration::Action::custom([&] { ++actions; });
        HeadlessHost host(BannerView{BannerStyle::info(config), record()} | frame(300, 80), options({300, 80}));
        main.runUntilIdle();
        const auto all = host.graph().accessibilityElements(false);
        std::vector<std::string> buttons;
        for (const auto& e : all)
            if (e.role == AccessibilityRole::button) buttons.push_back(e.label);
        // A banner with a tap action joins its texts with a space, unlike the comma in the label
        // of the banner without one. The check also fixes the order: the banner first, then its
        // inner button.
        ASSERT_EQ(buttons, (std::vector<std::string>{"Title Subtitle", c.inner}));
        // The result of the search is dereferenced without a check, so this may be called just
        // with the two labels that the assertion above has found. It returns a copy of the
        // element.
        auto find = [&](const std::string& label) {
            return *std::find_if(all.begin(), all.end(), [&](const AccessibilityElement& e) { return e.label == label; });
        };
        EXPECT_TRUE(find(c.inner).isFocusable);
        find(c.inner).activate();
        main.runUntilIdle();
        // The inner button reports once with its own source; a press that also reached the
        // enclosing banner would add to the list or to actions.
        EXPECT_EQ(sources, std::vector<Source>{c.innerSource});
        find("Title Subtitle").activate();
        main.runUntilIdle();
        // The text button runs the tap action as well as reporting userAction, so with the press
        // on the banner the count is 2. Close runs no action, which leaves the banner's single
        // one.
        EXPECT_EQ(actions, c.innerSource == Source::userAction ? 2 : 1);
    }
}

TEST_F(BannerTests, TheTimerOutlivesAnEarlierDismissalAndZeroOrNegativeDelaysNeverFire) {
    auto config = configuration(CloseableStyle::tapBanner);
    config.autoDismissDelay = 5;
    HeadlessHost host(BannerView{BannerStyle::error(config), record()} | frame(300, 80), options({300, 80}));
    // Lets the banner's queued work start before time is counted, so the five-second delay begins
    // here.
    main.runUntilIdle();
    // The banner is tapped at 1 second. The next 3.8 seconds reach 4.8, just short of the delay of
    // 5, and the last 0.4 reach 5.2, just past it.
    run(host, 1);
    // The callback merely records the dismissal, so the banner stays in the tree and its timer
    // goes on.
    host.click(Point{150, 40});
    EXPECT_EQ(sources, (std::vector<Source>{Source::userDismiss}));
    run(host, 3.8);
    EXPECT_EQ(sources.size(), 1u);
    run(host, 0.4);
    EXPECT_EQ(sources, (std::vector<Source>{Source::userDismiss, Source::timer}));

    for (double delay : {0.0, -1.0}) {
        sources.clear();
        config.autoDismissDelay = delay;
        HeadlessHost quiet(BannerView{BannerStyle::info(config), record()} | frame(300, 80), options({300, 80}));
        main.runUntilIdle();
        // Twice the delay used above, so a zero or negative delay that fell back to such a wait
        // would show up as well.
        run(quiet, 10);
        EXPECT_TRUE(sources.empty()) << delay;
    }
}

TEST_F(BannerTests, SwipeToDismissResistsPastItsLimitsAndDismissesAFlickAboveItsHeight) {
    // The figures fit free travel from 100 up to 10 down, with an excess x beyond either end
    // reduced to 30 * 0.55x / (0.55x + 30). A translation of 40 is 30 past the lower end: 30 *
    // 16.5 / 46.5 = 10.645, so 20.645. A translation of -130 is 30 past the upper end, which gives
    // -110.645.
    const std::tuple<double, double, double> offsets[] = {
        {40, 100, 20.645}, {5, 100, 5}, {-130, 100, -110.645}, {-60, 100, -60}, {1000, 100, 38.43}};
    for (auto [translation, height, expected] : offsets)
        EXPECT_NEAR(swipeToDismissOffset(translation, height), expected, 0.05) << translation;

    std::vector<double> drags;
    int dismissals = 0;
    // The callbacks refer to drags and dismissals, so hosts built from this view share one record
    // and the counts below run on from one host to the next.
    auto view = [&](bool enabled) {
        return View(Color::blue) | frame(200, 100) |
               swipeToDismiss(enabled, 40, [&](double y) { drags.push_back(y); }, [&] { ++dismissals; });
    };
    // The 100-point view is centred in a 300-point window and spans y 100 to 200. A drag from y
    // 150 thus starts at its middle, with room to move either way.
    HeadlessHost host(View(ZStack({view(true)})) | frame(200, 300), options({200, 300}));
    host.update();
    // The last argument leaves the pointer down, so the resisted offset can be read before
    // pointerUp ends the drag.
    host.drag({100, 150}, {100, 190}, 8, 1.0, false);
    ASSERT_FALSE(drags.empty());
    EXPECT_NEAR(drags.back(), 20.6, 0.1) << "40 points down";
    host.pointerUp({100, 190});
    EXPECT_EQ(drags.back(), 0) << "a drag that ends without dismissal reports 0";
    host.drag({100, 150}, {100, 20}, 8, 1.0, false);
    EXPECT_NEAR(drags.back(), -110.6, 0.1) << "130 points up on a 100-point view";
    host.pointerUp({100, 20});
    EXPECT_EQ(dismissals, 1) << "carried above its own top";

    // A new host starts with the view at rest, free of the offset left by the dismissal above.
    HeadlessHost again(View(ZStack({view(true)})) | frame(200, 300), options({200, 300}));
    again.update();
    again.drag({100, 150}, {100, 90}, 8, 1.0, false);
    again.advance(0.5);  // held still: no speed left
    // Repeated moves at one point give the gesture fresh samples without travel, so the release is
    // judged by distance alone, and 60 points are less than the height of 100.
    again.pointerMoved({100, 90});
    again.advance(0.05);
    again.pointerMoved({100, 90});
    again.pointerUp({100, 90});
    EXPECT_EQ(dismissals, 1) << "60 points up, slowly, springs back";
    EXPECT_EQ(drags.back(), 0);
    // 60 points in 0.05 seconds make 1200 points a second, against 60 a second in the slow drag.
    again.drag({100, 150}, {100, 90}, 3, 0.05);
    EXPECT_EQ(dismissals, 2) << "the same 60 points as a flick clear the height";

    // Cleared so that an offset reported by the disabled view could not hide among the earlier
    // ones.
    drags.clear();
    HeadlessHost off(view(false), options({200, 100}));
    off.drag({100, 50}, {100, 90}, 4, 0.2);
    EXPECT_TRUE(drags.empty()) << "no gesture when disabled";
}

TEST_F(BannerTests, TheStandardErrorBannerShowsNothingForACancellation) {
    auto failure = std::make_shared<Error>("Test", 1, "Something broke");
    // The message is left out here, so the subtitle comes from the error's own text.
    StandardErrorBannerView banner{"Oops", Reference<ErrorPtr>(failure), std::nullopt, [] {}, std::nullopt};
    auto c = banner.configuration();
    // The lines below dereference the configuration, so the test has to stop if there is none.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->subtitle, "Something broke");
    EXPECT_EQ(c->closeableStyle, CloseableStyle::tapBanner);
    EXPECT_EQ(c->analyticsName, "standard_error_banner");
    // The id is that of the reference that wraps the error, not something derived from its text.
    EXPECT_EQ(c->id, banner.error.id().uuidString());
    banner.message = "";
    EXPECT_EQ(banner.configuration()->subtitle, "") << "a message, even empty, wins";

    // Two forms of the same event: the cancellation of a task and a URL request that reports its
    // cancelled code. Neither may yield a configuration.
    for (ErrorPtr cancelled : {ErrorPtr(std::make_shared<CancellationError>()),
                               ErrorPtr(std::make_shared<URLError>(URLError::Code::cancelled))}) {
        StandardErrorBannerView none{"Oops", Reference<ErrorPtr>(cancelled), std::nullopt, [] {}, std::nullopt};
        EXPECT_FALSE(none.configuration());
        HeadlessHost host(View(none) | frame(300, 80), options({300, 80}));
        EXPECT_EQ(host.render()->pixelAt({150, 40}), (RGBA{1, 1, 1, 1})) << "nothing drawn";
    }
}

TEST_F(BannerTests, TheSequentialBarShowsTheFirstBannerAndHandsOverWhenItGoes) {
    auto list = std::make_shared<std::optional<State<int>>>();
    auto tile = [](Color c) { return View(c) | frame(200, 40); };
    // The state selects the list: 0 gives red followed by green, and 1 drops red so that green
    // moves to the front.
    HeadlessHost host(Holder<int>{list,
                                  [&](const int& first) {
                                      std::vector<BannerBarItem> items;
                                      if (first == 0) items.push_back({"red", tile(Color::red)});
                                      items.push_back({"green", tile(Color::green)});
                                      return View(Color::white) | bannerBar(BannerBarStyle::sequential, VerticalEdge::top, items);
                                  },
                                  0},
                      options({200, 120}));
    host.update();
    EXPECT_EQ(host.render()->pixelAt({100, 20}).red, 1) << "only the first is shown";
    (*list)->set(1);
    host.update();
    // Long enough for the hand-over to finish, so the pixel shows the second banner at rest and
    // not a blend of the two.
    run(host, 1.5);
    auto after = host.render()->pixelAt({100, 20});
    EXPECT_TRUE(near(after, Color::green.resolve(ColorScheme::light))) << "the second banner in the first's place";
}

// A 40-point bar of coloured tiles at the top of a white window: the old
// front banner red, the new one blue. Over white, blue below 1 means red is
// drawn and red below 1 means blue is.
TEST_F(BannerTests, TheHandOverIsOneAnimatedChangeAndABannerAddedBehindChangesNothing) {
    using Ids = std::vector<std::string>;
    auto list = std::make_shared<std::optional<State<Ids>>>();
    // Builds a new host for each starting list. The list pointer is shared, so after a build it
    // refers to the newest host's state.
    auto host = [&](Ids initial) {
        return std::make_unique<HeadlessHost>(
            Holder<Ids>{list,
                        [](const Ids& ids) {
                            std::vector<BannerBarItem> items;
                            for (const auto& id : ids)
                                items.push_back({id, View(id == "red" ? Color::red : id == "blue" ? Color::blue : Color::green) |
                                                         frame(200, 40)});
                            return View(Color::white) | bannerBar(BannerBarStyle::sequential, VerticalEdge::top, items);
                        },
                        std::move(initial)},
            options({200, 120}));
    };
    // Samples the middle of each of the bar's 40 rows at x 100, the centre of the tiles, from top
    // to bottom.
    auto column = [](HeadlessHost& h) {
        auto bitmap = h.render();
        std::vector<RGBA> pixels;
        for (double y = 0.5; y < 40; y += 1) pixels.push_back(bitmap->pixelAt({100, y}));
        return pixels;
    };
    const RGBA red = Color::red.resolve(ColorScheme::light), blue = Color::blue.resolve(ColorScheme::light);
    struct Case {
        const char* name;
        Ids before, after;
    };
    // The front banner can change in two ways, by leaving the list or by being moved behind
    // another. Both start with red in front and end with blue there.
    for (const Case& c : {Case{"the front banner removed", {"red", "blue", "green"}, {"blue", "green"}},
                          Case{"the second moved to the front", {"red", "blue"}, {"blue", "red"}}}) {
        auto h = host(c.before);
        h->update();
        for (const auto& p : column(*h)) ASSERT_TRUE(near(p, red)) << c.name << ": the first banner shows";
        (*list)->set(c.after);
        h->update();
        // Moves the animation clock alone; the spring has started but is far from its end.
        h->advanceTime(0.1);
        // A tenth of a second into the spring: the red banner is on its way
        // up and out, the blue one on its way down and in, both fading.
        const auto mid = column(*h);
        bool redDrawn = false, blueDrawn = false;
        for (const auto& p : mid) {
            // No row may show either colour at full strength. A swap without animation would leave
            // pure blue at once, and an ignored change would leave pure red.
            EXPECT_FALSE(near(p, red)) << c.name;
            EXPECT_FALSE(near(p, blue)) << c.name;
            redDrawn = redDrawn || p.blue < 0.9;
            blueDrawn = blueDrawn || p.red < 0.9;
        }
        EXPECT_TRUE(redDrawn) << c.name << ": the old banner leaves with its transition";
        EXPECT_TRUE(blueDrawn) << c.name << ": the new one enters with its transition";
        // Red drawn over white lowers blue, so less blue at the top than at the bottom means that
        // more of the red banner remains near the top edge.
        EXPECT_LT(mid.front().blue, mid.back().blue) << c.name << ": the old one leaves upwards";
        run(*h, 1.5);
        for (const auto& p : column(*h)) EXPECT_TRUE(near(p, blue)) << c.name << ": the new banner in place";
    }

    auto h = host({"red"});
    h->update();
    const auto before = column(*h);
    (*list)->set(Ids{"red", "blue"});
    h->update();
    // The same moment at which the cases above are caught in mid-change, so an animation started
    // by the added banner would show in the comparison.
    h->advanceTime(0.1);
    const auto after = column(*h);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(near(before[i], after[i])) << "a banner added behind changes nothing on screen (row " << i << ")";
}

TEST_F(BannerTests, AnItemWithinHalfASecondOfADismissalCancelsTheCleanUp) {
    CurrentValueSubject<std::optional<int>> items(std::nullopt);
    auto modal = [](const int& n) { return View(n == 2 ? Color::green : Color::red) | frame(100, 50); };
    HeadlessHost host(View(Color::white) | blurredBackgroundModal<int>(eraseToAnyPublisher(items), modal),
                      options({200, 200}));
    // The order is deliberate: the executor delivers the item just sent, the host rebuilds with
    // it, and then both clocks run on together.
    auto settle = [&](double seconds) {
        main.runUntilIdle();
        host.update();
        run(host, seconds);
    };
    settle(0.6);  // the first absent value primes the modal as visible
    items.send(1);
    settle(2);
    EXPECT_GT(host.render()->pixelAt({100, 25}).red, 0.9) << "item 1 slid in";
    items.send(std::nullopt);
    // The dismissal is 0.2 seconds old when item 2 arrives, so the clean-up due at half a second
    // is still pending.
    settle(0.2);
    items.send(2);  // within half a second of the dismissal
    // Runs well past the moment when the clean-up would have come, so a clean-up left pending
    // would have taken item 2 away.
    settle(2);
    EXPECT_TRUE(near(host.render()->pixelAt({100, 25}), Color::green.resolve(ColorScheme::light)))
        << "item 2 stays: the pending clean-up was cancelled";
}

TEST_F(BannerTests, OneItemReplacingAnotherIsAnimatedWithTheFirstSpring) {
    CurrentValueSubject<std::optional<int>> items(std::nullopt);
    // Item 2's modal is twice as wide as item 1's.
    auto modal = [](const int& n) { return View(n == 2 ? Color::green : Color::red) | frame(n == 2 ? 200 : 100, 50); };
    HeadlessHost host(View(Color::white) | blurredBackgroundModal<int>(eraseToAnyPublisher(items), modal),
                      options({200, 200}));
    main.runUntilIdle();
    host.update();
    // Lets the modal get past the initial absent value before the first item arrives.
    run(host, 0.6);
    items.send(1);
    main.runUntilIdle();
    host.update();
    run(host, 2);
    const auto green = Color::green.resolve(ColorScheme::light);
    // Item 1's modal is 100 points wide and centred, so it covers x 50 to 150. The point at x 10
    // turns green only when item 2's modal has grown to nearly the full 200 points.
    EXPECT_FALSE(near(host.render()->pixelAt({10, 25}), green));
    items.send(2);
    main.runUntilIdle();
    host.update();
    // A fiftieth of a second catches the spring close to its start; without an animation the wide
    // modal would already cover x 10 in this frame.
    host.advanceTime(0.02);
    host.update();
    EXPECT_FALSE(near(host.render()->pixelAt({10, 25}), green)) << "the wider modal grows into place";
    run(host, 2);
    EXPECT_TRUE(near(host.render()->pixelAt({10, 25}), green)) << "item 2 in place, without leaving first";
}

TEST_F(BannerTests, TheBarBackgroundIsAVisualEffectViewOfTheHeaderMaterial) {
    BlurredBackgroundView view;
    EXPECT_EQ(view.material(), NSVisualEffectView::Material::headerView);
    EXPECT_EQ(view.blendingMode(), NSVisualEffectView::BlendingMode::withinWindow);
    EXPECT_EQ(view.state(), NSVisualEffectView::State::followsWindowActiveState);
    // Drawn through its representable over the content beneath.
    HeadlessHost host(View(Color::red) | overlay(View(BlurredBarBackground{0.5})), options({100, 40}));
    host.update();
    // Red fills the whole window beneath, so a material that drew nothing would leave this pixel
    // pure red.
    auto pixel = host.render()->pixelAt({50, 20});
    EXPECT_FALSE(near(pixel, Color::red.resolve(ColorScheme::light))) << "the material covers the content";
}

}  // namespace nvk::banner_tests
