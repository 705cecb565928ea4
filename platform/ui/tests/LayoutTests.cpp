// Geometry of the layout protocol on the headless host.

#include <gtest/gtest.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextLayout.h"

#include <string>

using namespace nvk::ui;

namespace layout_tests {

// The identifier goes on after the fixed frame, so host.frame(id) reports exactly w by h, whatever
// size the parent offers.
View box(double w, double h, const std::string& id) { return Color::red | frame(w, h) | accessibilityIdentifier(id); }

HeadlessHost::Options window(double w, double h) {
    HeadlessHost::Options o;
    o.size = {w, h};
    return o;
}

// Coordinates are in the window's space, with y growing downwards. The slack of 0.01 absorbs
// floating-point rounding but no real shift in layout.
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.minX(), x, 0.01);
    EXPECT_NEAR(r.minY(), y, 0.01);
    EXPECT_NEAR(r.width(), w, 0.01);
    EXPECT_NEAR(r.height(), h, 0.01);
}

// The expected colour is resolved for the light scheme, so the host has to draw in that scheme
// too. The tolerance lets a channel be off by two 8-bit steps, but not by three.
void expectColor(RGBA a, Color expected) {
    RGBA e = expected.resolve(ColorScheme::light);
    constexpr double tol = 2.5 / 255;
    EXPECT_NEAR(a.red, e.red, tol);
    EXPECT_NEAR(a.green, e.green, tol);
    EXPECT_NEAR(a.blue, e.blue, tol);
    EXPECT_NEAR(a.alpha, e.alpha, tol);
}


TEST(LayoutTests, HStackPlacesChildrenWithSpacingAndVerticalAlignment) {
    struct Case {
        VerticalAlignment alignment;
        double smallY;
    };
    // The stack is as tall as "a", 40, which leaves 30 points around the 10-point "b": 0, 15 or 30
    // of them above it. The topLeading frame pins the stack to the origin, so these offsets are
    // window coordinates.
    for (auto c : {Case{VerticalAlignment::top, 0}, Case{VerticalAlignment::center, 15}, Case{VerticalAlignment::bottom, 30}}) {
        HeadlessHost host(HStack({.alignment = c.alignment, .spacing = 10}, {box(20, 40, "a"), box(30, 10, "b")}) |
                              frame({.width = 300, .height = 200, .alignment = Alignment::topLeading}),
                          window(300, 200));
        expectRect(host.frame("a"), 0, 0, 20, 40);
        // "b" starts after the width of "a" and the spacing: 20 + 10 = 30.
        expectRect(host.frame("b"), 30, c.smallY, 30, 10);
    }
}

// A stack aligns on the guide a subview passes on through its modifiers:
// a text's baseline through padding, backgrounds and overlays, and an
// explicit guide through padding.
TEST(LayoutTests, StacksAlignOnGuidesPassedOnThroughModifiers) {
    // Each call builds a new view, since offset() consumes the one it is given. The identifier
    // sits on the text itself, inside whatever modifiers a case adds later.
    auto small = [] { return Text("small") | font(Font::system(10)) | accessibilityIdentifier("s"); };
    // Returns how far the top of the small text lies below the top of the big one. As both frames
    // belong to the bare texts, padding around "s" doesn't change the result as long as the
    // baselines still meet.
    auto offset = [](View s) {
        HeadlessHost host(HStack({.alignment = VerticalAlignment::firstTextBaseline},
                                 {std::move(s), Text("Big") | font(Font::system(30)) | accessibilityIdentifier("b")}) |
                              frame({.width = 300, .height = 200, .alignment = Alignment::topLeading}),
                          window(300, 200));
        return host.frame("s").minY() - host.frame("b").minY();
    };
    const double plain = offset(small());
    EXPECT_GT(plain, 1);  // the smaller text sits lower, on the same baseline
    // The last case nests two paddings around an overlay, so the baseline has to be shifted by 4
    // and then by 2 on its way out to the stack.
    for (View wrapped : {small() | padding(4), small() | background(Color::blue),
                         small() | padding(4) | overlay(Color::red) | padding(2)})
        EXPECT_NEAR(offset(std::move(wrapped)), plain, 0.01);

    // The guide of "c" is 20 in its own space and 24 in the padded view's. The stack lines that up
    // with the left edge of "a", so "a" starts 24 right of the padded view and 20 right of "c"
    // itself.
    HeadlessHost host(VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                             {box(40, 10, "a"), box(40, 10, "c") | alignmentGuide(HorizontalAlignment::leading,
                                                                                    [](const ViewDimensions&) { return 20.0; }) |
                                                    padding(4)}),
                      window(200, 100));
    EXPECT_NEAR(host.frame("a").minX() - host.frame("c").minX(), 20, 0.01);
}

TEST(LayoutTests, VStackPlacesChildrenWithSpacingAndHorizontalAlignment) {
    // The sizes give 10 + 4 + 10 = 24 for the height and the wider box, 50, for the width.
    // Centring then puts the stack at x (100 - 50) / 2 = 25 and y (100 - 24) / 2 = 38.
    HeadlessHost host(VStack({.alignment = HorizontalAlignment::trailing, .spacing = 4}, {box(50, 10, "a"), box(20, 10, "b")}),
                      window(100, 100));
    // Stack 50x24 centred in the 100x100 window.
    expectRect(host.frame("a"), 25, 38, 50, 10);
    // Trailing edges meet at 25 + 50 = 75, so the 20-point box starts at 55. Its top is 38 + 10 +
    // 4 = 52.
    expectRect(host.frame("b"), 55, 52, 20, 10);
}

TEST(LayoutTests, SpacerTakesTheRemainingSpaceAlongTheStackAxis) {
    // The spacer has to come out at 300 - 40 - 60 = 200 points. With spacing 0 nothing else can
    // separate the boxes, so their outer edges touch both ends of the frame.
    HeadlessHost host(HStack({.spacing = 0}, {box(40, 10, "a"), Spacer(), box(60, 10, "b")}) | frame({.width = 300}),
                      window(300, 50));
    EXPECT_NEAR(host.frame("a").minX(), 0, 0.01);
    EXPECT_NEAR(host.frame("b").maxX(), 300, 0.01);
}

TEST(LayoutTests, SpacersShareTheRemainingSpaceEqually) {
    // A view between two spacers sits in the middle of what the others
    // leave, and the stack fills the offer exactly.
    HeadlessHost host(HStack({.spacing = 0}, {box(40, 10, "a"), Spacer(12), box(30, 10, "m"), Spacer(12)}) |
                          frame({.width = 300}),
                      window(300, 40));
    host.render();
    // The boxes leave 300 - 40 - 30 = 230, or 115 for each spacer, well above the minimum of 12.
    // Vertically the 10-point row is centred in 40, at 15.
    expectRect(host.frame("m"), 40 + 115, 15, 30, 10);
}

TEST(LayoutTests, FlexibleFramesDistributeSpaceByFlexibility) {
    // A fixed 50-point box and two views that accept anything share 250.
    HeadlessHost host(HStack({.spacing = 0}, {box(50, 10, "fixed"),
                                               Color::blue | frame(FlexibleFrame{.maxWidth = kInfinity}) | accessibilityIdentifier("f1"),
                                               Color::blue | frame(FlexibleFrame{.maxWidth = 40}) | accessibilityIdentifier("f2")}) |
                          frame({.width = 250, .height = 10}),
                      window(250, 10));
    // An even split of the 200 points beside the fixed box would offer 100 to each flexible view.
    // "f2" stops at 40, and the 60 it can't use must go to "f1", which ends at 250 - 50 - 40 =
    // 160.
    EXPECT_NEAR(host.frame("fixed").width(), 50, 0.01);
    EXPECT_NEAR(host.frame("f2").width(), 40, 0.01);
    EXPECT_NEAR(host.frame("f1").width(), 160, 0.01);
}

TEST(LayoutTests, FlexibleFrameMinimumWidthGrowsSmallContentOnly) {
    // The identifier is outermost, so the measured frame is the one after the minimum width and
    // the fixed height were applied, not the 10-point-high content.
    auto capsule = [](double contentWidth, const std::string& id) {
        return Color::clear | frame(contentWidth, 10) | frame(FlexibleFrame{.minWidth = 100}) | frame({.height = 32}) |
               accessibilityIdentifier(id);
    };
    HeadlessHost host(HStack({.spacing = 8}, {capsule(30, "small"), capsule(140, "wide")}), window(500, 100));
    // The 30-point content is raised to the minimum of 100, while the 140-point content already
    // exceeds it and keeps its width.
    EXPECT_NEAR(host.frame("small").width(), 100, 0.01);
    EXPECT_NEAR(host.frame("small").height(), 32, 0.01);
    EXPECT_NEAR(host.frame("wide").width(), 140, 0.01);
    EXPECT_NEAR(host.frame("wide").minX() - host.frame("small").maxX(), 8, 0.01);
}

TEST(LayoutTests, FixedFrameAlignsContentAndPaddingInsets) {
    HeadlessHost host(box(20, 10, "c") | frame({.width = 100, .height = 50, .alignment = Alignment::bottomTrailing}) |
                          padding(EdgeInsets{1, 2, 3, 4}) | accessibilityIdentifier("outer"),
                      window(106, 54));
    // The insets run top, leading, bottom, trailing: 100 + 2 + 4 = 106 wide and 50 + 1 + 3 = 54
    // high, which fills the window exactly.
    expectRect(host.frame("outer"), 0, 0, 106, 54);
    // Bottom-trailing alignment moves the content by 100 - 20 = 80 and 50 - 10 = 40 within the
    // frame, on top of the leading and top insets.
    expectRect(host.frame("c"), 2 + 80, 1 + 40, 20, 10);
}

TEST(LayoutTests, OverlayAndBackgroundAreSizedToTheirBase) {
    HeadlessHost host(box(80, 30, "base") | overlay(Color::blue | accessibilityIdentifier("over")) |
                          background(box(10, 10, "back"), Alignment::leading),
                      window(200, 100));
    Rect base = host.frame("base");
    expectRect(host.frame("over"), base.minX(), base.minY(), 80, 30);
    // The background keeps its own 10x10 size and is only aligned within the base: flush with its
    // leading edge and (30 - 10) / 2 = 10 down.
    expectRect(host.frame("back"), base.minX(), base.minY() + 10, 10, 10);
}

TEST(LayoutTests, OpacityHiddenChildrenKeepTheirSpace) {
    // Both opacities must give the same position: "b" starts after the 30 points of "a" and the
    // spacing of 5, even when "a" is invisible.
    for (double o : {0.0, 1.0}) {
        HeadlessHost host(HStack({.spacing = 5}, {box(30, 10, "a") | opacity(o), box(30, 10, "b")}) |
                              frame({.width = 200, .alignment = Alignment::leading}),
                          window(200, 10));
        EXPECT_NEAR(host.frame("b").minX(), 35, 0.01) << "opacity " << o;
    }
}

TEST(LayoutTests, FixedSizeAnswersTheIdealSize) {
    // Both rows hold the same text under the same 60-point offer. The fixed one ignores the offer
    // and overflows on fewer lines, while the other wraps and so grows taller.
    HeadlessHost host(VStack({Text("A fairly long line of text") | fixedSize() | accessibilityIdentifier("fixed"),
                              Text("A fairly long line of text") | accessibilityIdentifier("wrapped")}) |
                          frame({.width = 60}),
                      window(60, 300));
    EXPECT_GT(host.frame("fixed").width(), 60);
    EXPECT_LE(host.frame("wrapped").width(), 60);
    EXPECT_GT(host.frame("wrapped").height(), host.frame("fixed").height());
}

TEST(LayoutTests, ScaleEffectChangesDrawingNotLayout) {
    HeadlessHost host(ZStack(Alignment::topLeading, {Color::blue | frame(100, 50),
                                                     Color::red | frame(10, 10) | accessibilityIdentifier("small") | scaleEffect(2)}),
                      window(100, 50));
    // The identifier is inside the scale effect and the frame is still the unscaled 10x10, at the
    // corner where the ZStack aligned it.
    expectRect(host.frame("small"), 0, 0, 10, 10);
    auto bitmap = host.render();
    // Drawn 20x20 about the original centre (5, 5): from -5 to 15.
    expectColor(bitmap->pixelAt({13, 13}), Color::red);
    // This point is past the scaled square yet inside the 100x50 blue one, so it bounds the drawn
    // size from above, as (13, 13) does from below.
    expectColor(bitmap->pixelAt({17, 17}), Color::blue);
}

TEST(LayoutTests, TextWrapsToTheOfferedWidth) {
    HeadlessHost host(Text("one two three four five six") | frame({.width = 50}) | accessibilityIdentifier("t"),
                      window(50, 200));
    auto one = HeadlessHost(Text("one") | accessibilityIdentifier("t"), window(50, 200)).frame("t");
    // The single word gives the height of one line. More than 2.5 times that means the sentence
    // took at least three lines at 50 points.
    EXPECT_GT(host.frame("t").height(), one.height() * 2.5);
}

TEST(LayoutTests, CustomLayoutPlacesSubviewsWithItsOwnRule) {
    // Places subviews diagonally, each at the previous one's bottom-right.
    struct Diagonal : Layout {
        // Adds up both dimensions, because a diagonal needs the sum of widths and the sum of
        // heights: 10 + 30 by 20 + 5 gives 40x25, the size of the window below.
        Size sizeThatFits(ProposedViewSize, const LayoutSubviews& s, std::any&) const override {
            Size total;
            for (auto& v : s) {
                Size z = v.sizeThatFits({});
                total.width += z.width;
                total.height += z.height;
            }
            return total;
        }
        // Measures with the same empty proposal as sizeThatFits, so the steps of p add up to the
        // size reported there. Starting from b.origin keeps the rule right wherever the parent
        // puts the layout.
        void placeSubviews(Rect b, ProposedViewSize, const LayoutSubviews& s, std::any& cache) const override {
            Point p = b.origin;
            for (auto& v : s) {
                Size z = v.sizeThatFits({});
                v.place(p, UnitPoint::topLeading(), {});
                p = p + Point{z.width, z.height};
            }
            cache = static_cast<int>(s.size());
        }
    };
    HeadlessHost host(layout(std::make_shared<Diagonal>(), {box(10, 20, "a"), box(30, 5, "b")}), window(40, 25));
    expectRect(host.frame("a"), 0, 0, 10, 20);
    // The second box starts where the first ends, at (0 + 10, 0 + 20).
    expectRect(host.frame("b"), 10, 20, 30, 5);
}

// A text laid out again by a rebuilt view comes from the cache, even after
// many texts that were laid out once each (a count that changes on every
// update); a text seen only once is not kept past them.
TEST(LayoutTests, TextLayoutCacheKeepsRepeatedTextsPastOneOffOnes) {
    TextStyle style;
    style.font = Font::body();
    const auto repeated = TextLayout::make("Downloading", style, std::nullopt);
    // This second request is what makes the text a repeated one. Equality here means the very same
    // layout, since the last check expects one made anew for equal text and style to differ.
    ASSERT_EQ(TextLayout::make("Downloading", style, std::nullopt), repeated);
    const auto once = TextLayout::make("Seen once", style, std::nullopt);
    // The number makes each of the 1000 strings different, so none of them is ever requested
    // twice.
    for (int i = 0; i < 1000; ++i) TextLayout::make(std::to_string(i) + " MB of 500 MB", style, std::nullopt);
    EXPECT_EQ(TextLayout::make("Downloading", style, std::nullopt), repeated);
    EXPECT_NE(TextLayout::make("Seen once", style, std::nullopt), once);
}

}  // namespace layout_tests
