// Right-to-left layout on the headless host: containers mirror what they
// place, leading text alignment is right alignment, shapes and images draw
// unmirrored, and the direction follows the user-interface language.

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <functional>
#include <string>
#include <vector>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

using namespace nvk::ui;

namespace layout_direction_tests {

constexpr double kWidth = 200, kHeight = 100;

View box(double w, double h, const std::string& id) { return Color::red | frame(w, h) | accessibilityIdentifier(id); }
View page(View content) { return content | frame({.width = kWidth, .height = kHeight, .alignment = Alignment::topLeading}); }

HeadlessHost::Options window(LayoutDirection direction) {
    HeadlessHost::Options o;
    o.size = {kWidth, kHeight};
    o.layoutDirection = direction;
    return o;
}

void expectRect(const Rect& r, Rect e, const std::string& what) {
    EXPECT_NEAR(r.minX(), e.minX(), 0.01) << what;
    EXPECT_NEAR(r.minY(), e.minY(), 0.01) << what;
    EXPECT_NEAR(r.width(), e.width(), 0.01) << what;
    EXPECT_NEAR(r.height(), e.height(), 0.01) << what;
}

// Each probe's left-to-right frame; right to left the whole page is its
// mirror image.
TEST(LayoutDirectionTests, ContainersMirrorWhatTheyPlace) {
    struct Case {
        std::string name;
        std::function<View()> view;
        std::string probe;
        Rect leftToRight;
    };
    const Case cases[] = {
        {"first of an HStack", [] { return HStack({.spacing = 10}, {box(20, 40, "a"), box(30, 10, "b")}); }, "a", {0, 0, 20, 40}},
        {"second of an HStack", [] { return HStack({.spacing = 10}, {box(20, 40, "a"), box(30, 10, "b")}); }, "b", {30, 15, 30, 10}},
        {"leading VStack", [] { return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, {box(100, 10, "w"), box(20, 10, "n")}); },
         "n", {0, 10, 20, 10}},
        {"trailing VStack", [] { return VStack({.alignment = HorizontalAlignment::trailing, .spacing = 0}, {box(100, 10, "w"), box(20, 10, "n")}); },
         "n", {80, 10, 20, 10}},
        {"leading frame", [] { return box(20, 10, "n") | frame({.width = kWidth, .height = kHeight, .alignment = Alignment::leading}); },
         "n", {0, 45, 20, 10}},
        {"leading padding", [] { return box(20, 10, "n") | padding(EdgeInsets{5, 30, 0, 0}); }, "n", {30, 5, 20, 10}},
        {"bottom-trailing ZStack", [] { return ZStack(Alignment::bottomTrailing, {box(100, 50, "big"), box(10, 10, "n")}); },
         "n", {90, 40, 10, 10}},
        {"spacer after", [] { return HStack({box(20, 10, "n"), Spacer()}) | frame({.width = kWidth}); }, "n", {0, 0, 20, 10}},
        {"label icon", [] { return Label(box(30, 10, "title"), box(10, 10, "icon")); }, "icon", {0, 0, 10, 10}},
        {"label title", [] { return Label(box(30, 10, "title"), box(10, 10, "icon")); }, "title", {16, 0, 30, 10}},
        {"explicit leading guide",
         [] {
             return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                           {box(100, 10, "w"), box(20, 10, "n") | alignmentGuide(HorizontalAlignment::leading, [](const ViewDimensions&) { return -10.0; })});
         },
         "n", {10, 10, 20, 10}},
        {"nested stacks",
         [] {
             return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                           {HStack({.spacing = 0}, {box(40, 10, "p"), HStack({.spacing = 5}, {box(10, 10, "q"), box(10, 10, "r")}) | padding(EdgeInsets{0, 7, 0, 0})})});
         },
         "r", {40 + 7 + 15, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        HeadlessHost ltr(page(c.view()), window(LayoutDirection::leftToRight));
        expectRect(ltr.frame(c.probe), c.leftToRight, c.name + ", left to right");
        HeadlessHost rtl(page(c.view()), window(LayoutDirection::rightToLeft));
        const Rect& e = c.leftToRight;
        expectRect(rtl.frame(c.probe), Rect(kWidth - e.maxX(), e.minY(), e.width(), e.height()), c.name + ", right to left");
    }
}

// A subtree that sets its own direction lays out in it; its place in the
// outer layout is the outer direction's.
TEST(LayoutDirectionTests, ASubtreeKeepsItsOwnDirection) {
    auto view = [] {
        return page(HStack({.spacing = 0}, {HStack({.spacing = 0}, {box(20, 10, "x"), box(30, 10, "y")}) |
                                                environment<LayoutDirectionKey>(LayoutDirection::leftToRight),
                                            box(50, 10, "z")}));
    };
    HeadlessHost host(view(), window(LayoutDirection::rightToLeft));
    expectRect(host.frame("z"), {100, 0, 50, 10}, "z");
    expectRect(host.frame("x"), {150, 0, 20, 10}, "x");
    expectRect(host.frame("y"), {170, 0, 30, 10}, "y");
}

// The box around the pixels darker than mid grey in rows [top, bottom).
struct Ink {
    int minX = 1 << 20, maxX = -1;
};
Ink inkIn(const Bitmap& b, int top, int bottom) {
    Ink ink;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < b.pixelWidth(); ++x) {
            RGBA p = b.pixel(x, y);
            if (p.alpha > 0.5 && p.red + p.green + p.blue < 1.5) ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
        }
    return ink;
}

// The short last line of a paragraph sits at the leading edge: the left
// of a left-to-right layout, the right of a right-to-left one, whether the
// text itself is written left to right or right to left.
TEST(LayoutDirectionTests, LeadingTextAlignmentFollowsTheLayoutDirection) {
    struct Case {
        std::string text;
        TextAlignment alignment;
        LayoutDirection direction;
        bool atRight;
    };
    const std::string latin = "MMMMMMMMMM\nM", hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD\n\u05D0";
    const auto ltr = LayoutDirection::leftToRight, rtl = LayoutDirection::rightToLeft;
    const Case cases[] = {
        {latin, TextAlignment::leading, ltr, false},  {latin, TextAlignment::leading, rtl, true},
        {latin, TextAlignment::trailing, ltr, true},  {latin, TextAlignment::trailing, rtl, false},
        {hebrew, TextAlignment::leading, ltr, false}, {hebrew, TextAlignment::leading, rtl, true},
        {hebrew, TextAlignment::trailing, rtl, false},
    };
    for (const auto& c : cases) {
        HeadlessHost::Options o;
        o.sizeToFit = true;
        o.scale = 1;
        o.layoutDirection = c.direction;
        o.background = Color::white;
        HeadlessHost host(Text(c.text) | font(Font::system(20)) | foregroundStyle(Color::black) | multilineTextAlignment(c.alignment), o);
        auto bitmap = host.render();
        const int h = bitmap->pixelHeight();
        const Ink first = inkIn(*bitmap, 0, h / 2), last = inkIn(*bitmap, h / 2 + 2, h);
        ASSERT_GE(last.maxX, 0);
        const std::string what = std::string(c.text == latin ? "latin" : "hebrew") + (c.direction == rtl ? " rtl" : " ltr") +
                                 (c.alignment == TextAlignment::leading ? " leading" : " trailing");
        // The last line is far narrower than the first: it hugs one side.
        if (c.atRight)
            EXPECT_GT(last.minX, (first.minX + first.maxX) / 2) << what;
        else
            EXPECT_LT(last.maxX, (first.minX + first.maxX) / 2) << what;
    }
}

// Shapes draw as their path says and images as they are, in a frame that
// the layout mirrored; controls that fill from the leading end do so.
TEST(LayoutDirectionTests, ShapesAreNotMirroredButLeadingFillsAre) {
    auto leftHalf = PathShape{{}, [](Rect r) { return Path(Rect(r.minX(), r.minY(), r.width() / 2, r.height())); }};
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        HeadlessHost::Options o = window(direction);
        o.scale = 1;
        o.background = Color::white;
        HeadlessHost host(page(VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                                      {leftHalf.fill(Color::black) | frame(40, 20),
                                       ProgressView(0.25) | frame({.width = kWidth}) | tint(Color::black)})),
                          o);
        auto b = host.render();
        const bool rtl = direction == LayoutDirection::rightToLeft;
        // The shape's frame is at the leading edge; its left half is filled.
        const double x0 = rtl ? kWidth - 40 : 0;
        EXPECT_LT(b->pixelAt({x0 + 10, 10}).red, 0.2);
        EXPECT_GT(b->pixelAt({x0 + 30, 10}).red, 0.8);
        // A quarter of the bar is filled from the leading end.
        Ink bar;
        for (int y = 20; y < static_cast<int>(kHeight) && bar.maxX < 0; ++y) bar = inkIn(*b, y, y + 1);
        ASSERT_GE(bar.maxX, 0);
        if (rtl) {
            EXPECT_GT(bar.minX, kWidth * 0.7);
        } else {
            EXPECT_LT(bar.maxX, kWidth * 0.3);
        }
    }
}

// A menu with a primary action opens from its indicator at the trailing
// end and runs the action from the rest.
TEST(LayoutDirectionTests, MenuIndicatorIsAtTheTrailingEnd) {
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        int primary = 0;
        HeadlessHost host(page(Menu(Text("Actions"), {MenuButton("One", [] {})}, [&] { ++primary; }) |
                               accessibilityIdentifier("menu")),
                          window(direction));
        const Rect m = host.frame("menu");
        const bool rtl = direction == LayoutDirection::rightToLeft;
        // The menu starts at the page's leading edge, with its label.
        EXPECT_NEAR(rtl ? m.maxX() : m.minX(), rtl ? kWidth : 0, 0.01);
        host.click(Point{rtl ? m.maxX() - 12 : m.minX() + 12, m.midY()});
        EXPECT_EQ(primary, 1);
        EXPECT_FALSE(host.menus().isOpen());
        host.click(Point{rtl ? m.minX() + 6 : m.maxX() - 6, m.midY()});
        EXPECT_EQ(primary, 1);
        EXPECT_TRUE(host.menus().isOpen());
    }
}

// A horizontal scroll view right to left starts at its leading (right)
// end; the wheel moves its content the way it points.
TEST(LayoutDirectionTests, HorizontalScrollingStartsAtTheLeadingEnd) {
    std::vector<View> boxes;
    for (int i = 0; i < 10; ++i) boxes.push_back(box(50, 20, "b" + std::to_string(i)));
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        const bool rtl = direction == LayoutDirection::rightToLeft;
        HeadlessHost host(page(ScrollView(ScrollAxes::horizontalOnly(), HStack({.spacing = 0}, boxes)) | frame(kWidth, 20)),
                          window(direction));
        auto first = [&] { return host.frame("b0"); };
        EXPECT_NEAR(first().minX(), rtl ? kWidth - 50 : 0, 0.01);
        // Towards the content's far end: to the left, right to left.
        host.scroll({100, 10}, rtl ? -40 : 40, 0);
        EXPECT_NEAR(first().minX(), rtl ? kWidth - 50 + 40 : -40, 0.01);
        // Back past the start stops there.
        host.scroll({100, 10}, rtl ? 100 : -100, 0);
        EXPECT_NEAR(first().minX(), rtl ? kWidth - 50 : 0, 0.01);
    }
}

// Read the environment the host gives its root.
struct DirectionProbe {
    std::shared_ptr<LayoutDirection> seen;
    View body(ViewContext& ctx) const {
        *seen = ctx.environment<LayoutDirectionKey>();
        return Color::red;
    }
};

TEST(LayoutDirectionTests, TheDirectionFollowsTheUserInterfaceLanguage) {
    const icu::Locale before = icu::Locale::getDefault();
    struct Case {
        const char* locale;
        LayoutDirection expected;
    };
    for (auto c : {Case{"he_IL", LayoutDirection::rightToLeft}, Case{"ar", LayoutDirection::rightToLeft},
                   Case{"fa_IR", LayoutDirection::rightToLeft}, Case{"en_US", LayoutDirection::leftToRight},
                   Case{"de", LayoutDirection::leftToRight}, Case{"ja_JP", LayoutDirection::leftToRight}}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(systemLayoutDirection(), c.expected) << c.locale;
        auto seen = std::make_shared<LayoutDirection>();
        HeadlessHost host(DirectionProbe{seen}, HeadlessHost::Options{});
        EXPECT_EQ(*seen, c.expected) << c.locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

}  // namespace layout_direction_tests
