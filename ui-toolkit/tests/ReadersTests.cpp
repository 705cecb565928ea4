// Frame and size readers, the environment reader, device insets, the
// line-limit fit reader and size constraints.

#include <gtest/gtest.h>

#include "nvk/DeviceSafeAreaInsets.h"
#include "nvk/EnvironmentReader.h"
#include "nvk/LineLimitFitReader.h"
#include "nvk/SizeConstraints.h"
#include "nvk/View+ReadFrame.h"
#include "nvk/View+ReadSizeIgnoringSafeArea.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace readers_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Lays out small views in headless windows of known size and compares what the readers report with
// frames worked out by hand. Views that have to change during a test pass their state out through
// a shared optional, which body fills in; the test sets it and looks again. Reported values are
// gathered in vectors, so a check covers how many reports came as well as what they said. Most
// callbacks append to storage owned by the test, which therefore has to outlive the host.
HeadlessHost::Options window(double w, double h, EdgeInsets safe = {}) {
    HeadlessHost::Options o;
    o.size = {w, h};
    o.safeAreaInsets = safe;
    return o;
}

// Pins the view to the top left corner of a box of fixed size, so the expected origins follow from
// the padding alone and not from centring.
View topLeft(View v, double w, double h) { return std::move(v) | frame({.width = w, .height = h, .alignment = Alignment::topLeading}); }

// The reader sits inside the padding, so it reports the 200 × 100 colour without the padding, and
// the top padding shows up as the frame's y.
struct Moving {
    std::shared_ptr<std::optional<State<double>>> top;
    std::shared_ptr<std::vector<Rect>> frames;
    View body(ViewContext& ctx) const {
        auto t = ctx.state(20.0);
        *top = t;
        return topLeft(Color::red | frame(200, 100) | readFrame(CoordinateSpace::global, [f = frames](const Rect& r) { f->push_back(r); }) |
                           padding(EdgeInsets{t.get(), 10, 0, 0}),
                       400, 300);
    }
};

TEST(ReadersTests, ReadFrameReportsTheGlobalFrameOnlyWhenItChanges) {
    auto top = std::make_shared<std::optional<State<double>>>();
    auto frames = std::make_shared<std::vector<Rect>>();
    HeadlessHost host(Moving{top, frames}, window(400, 300));
    // Left padding 10 and top padding 20 give the origin (10, 20).
    EXPECT_EQ(*frames, (std::vector<Rect>{Rect(10, 20, 200, 100)}));
    host.graph().layout({400, 300});  // a pass that changes nothing
    host.update();
    // Neither the extra layout pass nor the update moved the view, so no second report may appear.
    EXPECT_EQ(frames->size(), 1u);
    (*top)->set(40);
    host.update();
    // The top padding went from 20 to 40, which adds exactly one report with the new y.
    EXPECT_EQ(*frames, (std::vector<Rect>{Rect(10, 20, 200, 100), Rect(10, 40, 200, 100)}));
}

// The stack is as wide as its widest child, 50, so the 40-wide colour is centred at x = (50 − 40)
// / 2 = 5, below the 30-high one. The padding of 25 lies outside the named space and does not
// count.
TEST(ReadersTests, ReadFrameInANamedSpaceIsRelativeToTheViewThatNamesIt) {
    std::vector<Rect> frames;
    HeadlessHost host(topLeft(VStack({.spacing = 0}, {Color::blue | frame(50, 30),
                                                      Color::red | frame(40, 10) |
                                                          readFrame(CoordinateSpace::named("list"), [&frames](const Rect& r) {
                                                              frames.push_back(r);
                                                          })}) |
                                  coordinateSpace("list") | padding(25),
                              400, 300),
                      window(400, 300));
    EXPECT_EQ(frames, (std::vector<Rect>{Rect(5, 30, 40, 10)}));
}

// The window is 300 high with a top inset of 28, which leaves 272. Without padding the view
// touches the inset and reports 100 + 28 = 128. Pushed down by 50 it no longer does and reports
// its own 100. The width has no inset and stays 200.
TEST(ReadersTests, ReadSizeIgnoringSafeAreaIncludesTheInsetsTheViewTouches) {
    struct Case {
        double padTop;
        Size expected;
    };
    for (auto c : {Case{0, {200, 128}}, Case{50, {200, 100}}}) {
        std::vector<Size> sizes;
        HeadlessHost host(topLeft(Color::red | frame(200, 100) | readSizeIgnoringSafeArea([&sizes](const Size& s) {
                                      sizes.push_back(s);
                                  }) | padding(EdgeInsets{c.padTop, 0, 0, 0}),
                                  400, 272),
                          window(400, 300, EdgeInsets{28, 0, 0, 0}));
        EXPECT_EQ(sizes, (std::vector<Size>{c.expected}));
    }
}

struct Scheme {
    std::shared_ptr<std::optional<State<bool>>> dark;
    View body(ViewContext& ctx) const {
        auto d = ctx.state(false);
        *dark = d;
        // The reader sits below the colorScheme modifier, so it sees the scheme set here and not
        // the host's own.
        return View(EnvironmentReader<ColorSchemeKey>{[](const ColorScheme& s) {
                   return Text(s == ColorScheme::dark ? "dark" : "light") | accessibilityIdentifier("scheme");
               }}) |
               colorScheme(d.get() ? ColorScheme::dark : ColorScheme::light);
    }
};

TEST(ReadersTests, EnvironmentReaderRebuildsWithTheNewValue) {
    auto dark = std::make_shared<std::optional<State<bool>>>();
    HeadlessHost host(Scheme{dark}, window(200, 100));
    EXPECT_EQ(host.element("scheme")->label, "light");
    (*dark)->set(true);
    // Looked up straight after the state is set, without an update() in between.
    EXPECT_EQ(host.element("scheme")->label, "dark");
}

TEST(ReadersTests, DeviceSafeAreaInsetsAreZeroUnlessSetBelowTheProvider) {
    std::vector<EdgeInsets> seen;
    // Makes a fresh reader for each host, and all of them append to one list, so the order in
    // which the hosts are built is the order of the expected values.
    auto reader = [&seen] {
        return View(EnvironmentReader<DeviceSafeAreaInsetsKey>{[&seen](const EdgeInsets& e) {
            seen.push_back(e);
            return View();
        }});
    };
    HeadlessHost plain(reader(), window(10, 10));
    HeadlessHost provided(reader() | provideDeviceSafeAreaInsets(), window(10, 10));
    // The explicit value is applied between the reader and the provider. Being nearer to the
    // reader, it wins over what the provider supplies.
    HeadlessHost explicitBelow(reader() | environment<DeviceSafeAreaInsetsKey>(EdgeInsets{1, 2, 3, 4}) | provideDeviceSafeAreaInsets(),
                               window(10, 10));
    EXPECT_EQ(seen, (std::vector<EdgeInsets>{{}, {}, {1, 2, 3, 4}}));
}

// Has no state of its own: a test changes the width by giving the host a new value of this view.
struct Fits {
    std::string text;
    double width;
    std::shared_ptr<std::vector<bool>> reports;
    View body() const {
        return topLeft(Text(text) | readLineLimitFit(3, 1, [r = reports](bool fits) { r->push_back(fits); }) | frame({.width = width}),
                       300, 300);
    }
};

TEST(ReadersTests, LineLimitFitReaderReportsWhetherTheTextFits) {
    // One word a line at 30 points: two lines fit a limit of three, five do not.
    struct Case {
        std::string text;
        bool fits;
    };
    for (const auto& c : {Case{"one two", true}, Case{"one two three four five", false}}) {
        auto reports = std::make_shared<std::vector<bool>>();
        HeadlessHost host(Fits{c.text, 30, reports}, window(300, 300));
        ASSERT_FALSE(reports->empty());
        // Only the latest report counts, as layout may report more than once before it settles.
        EXPECT_EQ(reports->back(), c.fits);
    }
    // Narrowing the text so that it wraps past the limit.
    auto reports = std::make_shared<std::vector<bool>>();
    HeadlessHost wide(Fits{"several words that wrap", 290, reports}, window(300, 300));
    EXPECT_EQ(reports->back(), true);
    // The same four words at 30 points need at least four lines, past the limit of three. Both
    // views share one vector, so its last entry has to turn from true to false.
    wide.graph().setRoot(Fits{"several words that wrap", 30, reports});
    wide.update();

    EXPECT_EQ(reports->back(), false);
    // Content of height 0 never reports.
    std::vector<bool> none;
    HeadlessHost empty(Color::red | frame(10, 0) | readLineLimitFit(3, 1, [&none](bool b) { none.push_back(b); }), window(30, 30));
    EXPECT_TRUE(none.empty());
}

// The first constraint is the minimum and the second the maximum. A side that is left out, or a
// whole constraint that is missing, leaves its limits unset instead of turning them into zero.
TEST(ReadersTests, SizeConstraintsBecomeAFlexibleFrame) {
    using C = SizeConstraints::Constraint;
    FlexibleFrame f = flexibleFrame(SizeConstraints{C{700.0, 660.0}, C{700.0, std::nullopt}});
    EXPECT_EQ(f.minWidth, 700);
    EXPECT_EQ(f.maxWidth, 700);
    EXPECT_EQ(f.minHeight, 660);
    EXPECT_EQ(f.maxHeight, std::nullopt);
    FlexibleFrame g = flexibleFrame(SizeConstraints{std::nullopt, C{400.0, 300.0}});
    EXPECT_EQ(g.minWidth, std::nullopt);
    EXPECT_EQ(g.maxHeight, 300);
    FlexibleFrame none = flexibleFrame(std::nullopt);
    EXPECT_FALSE(none.minWidth || none.maxWidth || none.minHeight || none.maxHeight || none.idealWidth);

    auto fixed = SizeConstraints::size({320, 200});
    SizeConstraints built{C{320.0, 200.0}, C{320.0, 200.0}};
    EXPECT_EQ(fixed, built);
    // Equal constraints must hash alike, however they were built, or lookups in hashed containers
    // would miss.
    EXPECT_EQ(std::hash<SizeConstraints>{}(fixed), std::hash<SizeConstraints>{}(built));
    // A missing height means no limit and a height of 0 is a limit, so the two must not compare
    // equal.
    EXPECT_NE((SizeConstraints{C{320.0, std::nullopt}, std::nullopt}), (SizeConstraints{C{320.0, 0.0}, std::nullopt}));
    EXPECT_EQ(C::square(5), (C{5.0, 5.0}));

    HeadlessHost host(Color::red | frameConstraints(SizeConstraints{C{50.0, 20.0}, C{80.0, 30.0}}) | accessibilityIdentifier("v"),
                      window(400, 400));
    // A colour takes all the space it is offered, so in a 400 × 400 window it grows to the maximum
    // of 80 × 30.
    EXPECT_EQ(host.frame("v").size, (Size{80, 30}));
}

// The inner frame follows the state, so a test can change the measured size while the modifier and
// its limit of 300 stay the same.
struct Growing {
    std::shared_ptr<std::optional<State<Size>>> size;
    View body(ViewContext& ctx) const {
        auto s = ctx.state(Size{40, 30});
        *size = s;
        return Color::red | frame(s.get().width, s.get().height) | sizeToFitVerticallyMaxWidth(300.0) | accessibilityIdentifier("v");
    }
};

TEST(ReadersTests, SizeToFitVerticallyUsesTheMeasuredSize) {
    auto size = std::make_shared<std::optional<State<Size>>>();
    HeadlessHost host(Growing{size}, window(400, 400));
    EXPECT_EQ(host.frame("v").width(), 300);  // 40 wide is not taken: still limited by maxWidth
    (*size)->set(Size{120, 60});
    host.update();
    // Once the content has changed, the measured 120 × 60 is used in both directions, as 120 lies
    // within the limit.
    EXPECT_EQ(host.frame("v").size, (Size{120, 60}));

    std::string text = "first line\nsecond line\nthird line";
    HeadlessHost fixed(topLeft(Text(text) | sizeToFitVerticallyFixedWidth(200.0) | accessibilityIdentifier("t"), 400, 400),
                       window(400, 400));
    // A yardstick for the height: the same text at the same width of 200, free to take its full
    // height. Comparing with it avoids writing a height that depends on the font.
    HeadlessHost alone(topLeft(Text(text) | fixedSize(false, true) | frame({.width = 200}) | accessibilityIdentifier("t"), 400, 400),
                       window(400, 400));
    double three = alone.frame("t").height();
    // Makes sure that the yardstick itself is tall enough for three lines; two texts cut to the
    // same height would otherwise compare equal.
    EXPECT_GT(three, 30);
    // The text's own element: as tall as three lines, at the top of a
    // 200-wide frame, centred in it.
    Rect t = fixed.frame("t");
    EXPECT_EQ(t.height(), three);
    EXPECT_EQ(t.minY(), 0);
    EXPECT_DOUBLE_EQ(t.midX(), 100);
}

}  // namespace readers_tests
