// The equal font scale (factors, reduction, point sizes, two texts shrinking
// together, tightening before truncating) and the divided scroll view's
// divider visibility.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nvk/AssetTokens.h"
#include "nvk/DividedScrollView.h"
#include "nvk/EqualFontScale.h"
#include "nvk/NavigationBarTitle.h"
#include "StyleguideViewTest.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextLayout.h"

namespace nvk::font_scale_and_divider_tests {

// Checks two features, first as plain functions over tables of numbers and then as drawn in a
// headless host. For the equal font scale, each text yields a factor from its available and
// natural width, the preference key keeps the smallest, and the container applies that one to all
// its texts, which takes a further update to settle. For the divided scroll view, the dividers
// follow the scroll geometry or, under the older platform version, the edge positions that the
// content publishes. Hosts need the test token table in place before they are built.
TEST(EqualFontScaleTests, FactorsReductionAndPointSizes) {
    struct Factor {
        double available, natural, expected;
    };
    // A text that fits keeps 1, and so does one with a zero or negative available width, which
    // would otherwise scale to nothing. The factor for 160 of 200 is 0.76, a little under the
    // plain ratio of 0.8.
    for (const auto& c : std::vector<Factor>{{160, 200, 0.76}, {200, 200, 1}, {0, 200, 1}, {300, 200, 1}, {-5, 200, 1}})
        EXPECT_NEAR(equalFontScaleFactor(c.available, c.natural), c.expected, 1e-9) << c.available << " of " << c.natural;

    struct Reduce {
        double value, next, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The smaller value wins whichever side it comes from. NaN is ignored, a negative value
    // becomes 0, and 3 cannot raise the factor above 1.
    for (const auto& c : std::vector<Reduce>{{1, 0.76, 0.76}, {0.76, 1, 0.76}, {0.8, nan, 0.8}, {1, -2, 0}, {1, 3, 1}}) {
        double v = c.value;
        EqualFontScalePreferenceKey::reduce(v, [&] { return c.next; });
        EXPECT_DOUBLE_EQ(v, c.expected) << c.value << " with " << c.next;
    }

    struct Point {
        double ideal, minimum, scale, expected;
    };
    // The size is ideal times scale, but not below the minimum: 17 x 0.76 = 12.92 stands without a
    // minimum and is raised to 14 by a minimum of 14. A minimum above the ideal wins even at scale
    // 1, giving 20.
    for (const auto& c : std::vector<Point>{{17, 0, 0.76, 12.92}, {17, 14, 0.76, 14}, {17, 20, 1, 20}, {17, 10, 1, 17}})
        EXPECT_NEAR(equalFontScalePointSize(c.ideal, c.minimum, c.scale), c.expected, 1e-9);
}

TEST(EqualFontScaleTests, TextsInOneContainerShrinkTogether) {
    // Declared before the hosts, so it is destroyed after them and the test tokens stay in force
    // for as long as they live.
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    auto cell = [](std::string text) {
        return equalFontScale(ui::Text(std::move(text)), 17, 6, Font::TextStyle::body) | ui::frame(ui::FrameSize{.width = 120});
    };
    // An absent label gives 0, so the later check that full is above 0 also proves that the text
    // was found.
    auto heightOf = [](ui::HeadlessHost& host, const std::string& label) {
        for (const auto& e : host.graph().accessibilityElements(false))
            if (e.label == label) return e.frame.height();
        return 0.0;
    };
    // Without a container nothing else can shrink this text, so its height serves as the reference
    // for the shared case.
    ui::HeadlessHost alone(ui::HStack({.spacing = 0}, {cell("Short")}), {.size = {240, 60}, .scale = 1});
    alone.update();
    ui::HeadlessHost together(equalFontScaleContainer(ui::HStack({.spacing = 0}, {cell("Short"), cell("A much longer title")})),
                              {.size = {240, 60}, .scale = 1});
    together.update();
    together.update();  // the container's factor settles after one update
    const double full = heightOf(alone, "Short");
    ASSERT_GT(full, 0);
    EXPECT_LT(heightOf(together, "Short"), full) << "the fitting text shrinks with the long one";
    EXPECT_NEAR(heightOf(together, "Short"), heightOf(together, "A much longer title"), 0.5);
}

// At its minimum size a title a little too wide for its cell draws its
// letters closer rather than truncate; one far too wide still truncates, on
// one line.
TEST(EqualFontScaleTests, AtItsMinimumATitleTightensBeforeItTruncates) {
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    const std::string slight = "Shared workspace", far = "Shared workspace settings and members";
    const ui::TextStyle at14{ui::Font::system(14), "DejaVu Sans", std::nullopt, ui::TextAlignment::leading};
    // Two percent less than the text's natural width at 14 points, so the short title misses by
    // very little. The style has to match what the cell draws, or the gap would no longer be that
    // small.
    const double width = ui::TextLayout::make(slight, at14, std::nullopt)->size().width * 0.98;
    auto cell = [&](std::string text) {
        // Ideal and minimum are both 14, which rules out shrinking and leaves only tighter letters
        // or truncation.
        return equalFontScale(ui::Text(std::move(text)), 14, 14, Font::TextStyle::body) | ui::frame(ui::FrameSize{.width = width});
    };
    ui::HeadlessHost host(equalFontScaleContainer(ui::VStack({.spacing = 0}, {cell(slight), cell(far)})),
                          {.sizeToFit = true, .scale = 1});
    host.update();
    std::vector<std::shared_ptr<const ui::TextLayout>> drawn;
    for (const auto& item : host.graph().render().flattened())
        if (const auto* text = std::get_if<ui::draw::Text>(&item)) drawn.push_back(text->layout);
    // Fatal on a wrong count because the lines below index the vector. The order is that of the
    // stack: the slightly wide title, then the far too wide one.
    ASSERT_EQ(drawn.size(), 2u) << "the two titles, not their measuring copies";
    EXPECT_FALSE(drawn[0]->isTruncated());
    EXPECT_LT(drawn[0]->letterSpacing(), 0) << "tightened";
    EXPECT_TRUE(drawn[1]->isTruncated());
    EXPECT_EQ(drawn[1]->lineCount(), 1);
}

// A title with a line break under a one-line limit (the navigation bar's
// title style, a cell of the equal font scale) draws one line, as high as a
// title without one, and shows that it was cut.
TEST(EqualFontScaleTests, ATitleWithALineBreakIsOneLineHigh) {
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    // The same string goes through both one-line styles, each under its own identifier, so the
    // broken and the plain host can be compared cell by cell.
    auto titles = [](std::string text) {
        return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 0},
                          {ui::Text(text) | navigationBarTitleStyle() | ui::accessibilityIdentifier("title"),
                           equalFontScale(ui::Text(text), 17, 6, Font::TextStyle::body) | ui::frame(ui::FrameSize{.width = 160}) |
                               ui::accessibilityIdentifier("cell")});
    };
    ui::HeadlessHost broken(titles("Weekly\nreport"), {.sizeToFit = true, .scale = 2});
    ui::HeadlessHost plain(titles("Weekly"), {.sizeToFit = true, .scale = 2});
    broken.render();
    plain.render();
    for (const char* id : {"title", "cell"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(broken.graph().element(id) && plain.graph().element(id));
        EXPECT_NEAR(broken.graph().element(id)->frame.height(), plain.graph().element(id)->frame.height(), 0.5);
    }
    int drawn = 0;
    for (const auto& item : broken.graph().render().flattened())
        if (const auto* text = std::get_if<ui::draw::Text>(&item)) {
            ++drawn;
            EXPECT_EQ(text->layout->lineCount(), 1);
            EXPECT_TRUE(text->layout->isTruncated());
        }
    // Without this count the loop's checks would pass even if no text had been drawn.
    EXPECT_GE(drawn, 2);
    EXPECT_EQ(broken.render()->pixelHeight(), plain.render()->pixelHeight()) << "the render is as high as one line's";
}

// The distance scrolled is the offset plus the top inset. The top divider needs more than 1 point
// of it: -20 + 20 = 0 hides it and -18.5 + 20 = 1.5 shows it. The bottom one shows while that
// distance plus the height of 100 stays below the content's height: 199 + 100 is under 300, but
// 180 + 20 + 100 is not.
TEST(DividedScrollViewTests, DividersShowOnlyWhereContentLiesUnderAnEdge) {
    struct Case {
        double offset, topInset, contentHeight;
        bool top, bottom;
    };
    // A container 100 high.
    const std::vector<Case> cases{{0, 0, 80, false, false},    {1, 0, 300, false, true},   {1.5, 0, 300, true, true},
                                  {-20, 20, 300, false, true}, {-18.5, 20, 300, true, true}, {200, 0, 300, true, false},
                                  {199, 0, 300, true, true},   {180, 20, 300, true, false}};
    for (const auto& c : cases) {
        ui::ScrollGeometry g;
        g.contentOffset = {0, c.offset};
        g.contentSize = {100, c.contentHeight};
        g.contentInsets = ui::EdgeInsets{c.topInset, 0, 0, 0};
        g.containerSize = {100, 100};
        EXPECT_EQ(dividerVisibilities(DividerEdges::all(), g), (DividerVisibilities{c.top, c.bottom}))
            << c.offset << " inset " << c.topInset << " content " << c.contentHeight;
        EXPECT_EQ(dividerVisibilities(DividerEdges{}, g), DividerVisibilities{}) << "an empty edge set shows none";
    }
}

TEST(DividedScrollViewTests, ScrollingShowsTheTopDividerOverTheScrollView) {
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    std::vector<ui::View> rows;
    // Thirty rows of 20 make 600 points of content in a view 100 high, so there is room to scroll.
    for (int i = 0; i < 30; ++i) rows.push_back(ui::Text("Row " + std::to_string(i)) | ui::frame(ui::FrameSize{.height = 20}));
    auto scroll = dividedScrollView(ui::ScrollView(ui::ScrollAxes::verticalOnly(), ui::VStack({.spacing = 0}, rows), false), DividerEdges::all());
    ui::HeadlessHost host(scroll | ui::frame(200, 100), {.size = {200, 100}, .scale = 1, .background = ui::Color::white});
    // At scale 1, y = 0.5 is the middle of the topmost row of pixels, where the divider is drawn.
    auto topRow = [&] { return host.render()->pixelAt({100, 0.5}); };
    const auto before = topRow();
    host.scroll({100, 50}, 0, 40);
    // The render and the update let the new scroll position reach the divider before the second
    // probe.
    host.render();
    host.update();
    const auto after = topRow();
    EXPECT_EQ(before, (ui::RGBA{1, 1, 1, 1})) << "hidden at rest";
    EXPECT_NE(after, before) << "the hairline shows once scrolled";
}

// Without a published position neither divider shows. The bottom one compares the content's lower
// edge with the reader's height: at 10 it is hidden, at 10.5 it shows.
TEST(DividedScrollViewTests, BeforeFifteenThePublishedEdgesDecide) {
    struct Case {
        std::optional<double> y;
        bool shown;
    };
    // The top anchor moves to negative positions as content scrolls up: -1 still hides the
    // divider, -1.5 shows it, and a positive position, with the content below the edge, hides it.
    for (const auto& c : std::vector<Case>{{std::nullopt, false}, {0, false}, {-1, false}, {-1.5, true}, {20, false}})
        EXPECT_EQ(topDividerShown(c.y), c.shown) << c.y.value_or(999);
    // A reader 10 high at the bottom edge.
    for (const auto& c : std::vector<Case>{{std::nullopt, false}, {10, false}, {9, false}, {10.5, true}, {300, true}})
        EXPECT_EQ(bottomDividerShown(c.y, 10), c.shown) << c.y.value_or(999);
}

// Thirty rows of 20 in a scroll view 100 high, white, at scale 1: a probe
// of the top and bottom rows of pixels after the opacity's spring settled.
class DividedScrollViewBeforeFifteen : public test_support::StyleguideViewTest {
protected:
    // As a fixture member it covers the whole test body and ends with the fixture. It makes the
    // scroll view take its dividers from the published edges.
    ui::ScopedPlatformVersion version{{14, 6, 0}};
    struct Edges {
        bool top, bottom;
    };
    // With nullopt the content is not wrapped and publishes nothing. The scroll view itself asks
    // for both dividers each time, so the results differ only by what is published and how far it
    // is scrolled.
    Edges probe(std::optional<DividerEdges> published, double scrolled) {
        std::vector<ui::View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(ui::Color::white | ui::frame(ui::FrameSize{.height = 20}));
        ui::View content = ui::VStack({.spacing = 0}, rows);
        if (published) content = dividedScrollViewContent(content, *published);
        auto scroll = dividedScrollView(ui::ScrollView(ui::ScrollAxes::verticalOnly(), content, false), DividerEdges::all());
        ui::HeadlessHost host(scroll | ui::frame(200, 100), {.size = {200, 100}, .scale = 1, .background = ui::Color::white});
        host.update();
        if (scrolled) host.scroll({100, 50}, 0, scrolled);
        // Ten rounds of 100 ms give the spring one second. The executor's clock and the frame
        // clock are separate, so both move by the same amount in each round.
        for (int i = 0; i < 10; ++i) {
            host.update();
            main.advance(Duration::milliseconds(100));
            host.advanceTime(0.1);
        }
        auto image = host.render();
        const ui::RGBA white{1, 1, 1, 1};
        // The rows and the background are white, so any other colour in the first or last row of
        // pixels is a divider.
        return {image->pixelAt({100, 0.5}) != white, image->pixelAt({100, 99.5}) != white};
    }
};

TEST_F(DividedScrollViewBeforeFifteen, TheDividersFollowTheAnchorsTheContentPublishes) {
    auto atRest = probe(DividerEdges::all(), 0);
    EXPECT_FALSE(atRest.top);
    EXPECT_TRUE(atRest.bottom) << "more content lies below";
    auto scrolled = probe(DividerEdges::all(), 40);
    EXPECT_TRUE(scrolled.top);
    EXPECT_TRUE(scrolled.bottom);
    // The content is 600 high and the view 100, so 500 is the farthest offset and nothing is left
    // below.
    auto atEnd = probe(DividerEdges::all(), 500);
    EXPECT_TRUE(atEnd.top);
    EXPECT_FALSE(atEnd.bottom);

    auto unpublished = probe(std::nullopt, 40);
    EXPECT_FALSE(unpublished.top) << "no anchors, no dividers";
    EXPECT_FALSE(unpublished.bottom);
    auto topOnly = probe(DividerEdges{true, false}, 40);
    EXPECT_TRUE(topOnly.top);
    EXPECT_FALSE(topOnly.bottom) << "the bottom edge was not published";
}

}  // namespace nvk::font_scale_and_divider_tests
