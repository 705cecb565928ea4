// The segmented tab bar's custom style: a tap selects through the binding
// and the indicator slides to the new tab with the selection's spring, with
// tabs sharing the track or hugging their titles.

#include <gtest/gtest.h>

#include <cmath>

#include "StyleguideViewTest.h"
#include "nvk/SegmentedTabBar.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::segmented_tab_bar_tests {

// Hosts a three-tab bar headlessly and reads pixels and element frames to find where the selection
// indicator is, at rest and partway through its slide. Bar hands its state handle out through a
// shared slot when its body runs, so a test can check which tab a tap wrote through the binding.
// The sliding tests sample the colours first, then tap, then step the clock and sample again;
// changing that order would compare the wrong moments. The last test leaves pixels aside and looks
// at titles, which are chosen by locale or drawn as views.
struct Bar {
    std::shared_ptr<std::optional<ui::State<std::string>>> out;
    bool animate;
    bool fitContent = false;
    ui::View body(ui::ViewContext& ctx) const {
        auto selected = ctx.state(std::string("a"));
        *out = selected;
        NVKSegmentedTabBarCustomStyle style;
        // A mid grey gives the track a known colour, since the tests tell indicator and track
        // apart only by pixel.
        style.backgroundColor = ui::Color::rgb(0.5, 0.5, 0.5);
        // Taking 4 points of padding off each side of 308 leaves 300, so three equal tabs get 100
        // points each. The fixed x positions in the tests depend on this width.
        return ui::View(NVKSegmentedTabBar{{{"a", "One"}, {"b", "Two"}, {"c", "Three"}}, selected.binding(), animate,
                                           fitContent}) |
               nvkSegmentedTabBarStyle(style) | ui::frame(308, 40);
    }
};

class SegmentedTabBar : public test_support::StyleguideViewTest {};

TEST_F(SegmentedTabBar, TheIndicatorSlidesToTheTappedTab) {
    auto selected = std::make_shared<std::optional<ui::State<std::string>>>();
    ui::HeadlessHost host(Bar{selected, true}, {.size = {308, 40}, .scale = 1, .background = ui::Color::white});
    // Slots of 100 points after the 4-point track padding: a at 4, b at 104.
    auto probe = [&](double x) { return host.render()->pixelAt({x, 7}); };
    // Sampled before the tap: x 14 lies 10 points inside tab a and x 114 lies 10 points inside tab
    // b, so one reads the selected colour and the other the bare track.
    const ui::RGBA indicator = probe(14), track = probe(114);
    ASSERT_NE(indicator, track);

    ASSERT_TRUE(host.click("tab-b"));
    EXPECT_EQ((*selected)->get(), "b");
    host.advanceTime(0.1);
    // The indicator starts over 4 to 104 and ends over 104 to 204. With its width kept, track
    // colour at both 14 and 184 means it has moved more than 10 points but less than 80.
    EXPECT_EQ(probe(14), track) << "left the first tab";
    EXPECT_EQ(probe(184), track) << "not yet all the way";
    // One second in frame-sized steps lets the spring settle, which the exact colour comparisons
    // below need.
    for (int i = 0; i < 60; ++i) host.advanceTime(1.0 / 60);
    EXPECT_EQ(probe(184), indicator) << "arrived under the second tab";
    EXPECT_EQ(probe(14), track);
}

TEST_F(SegmentedTabBar, WithoutAnimationTheIndicatorJumps) {
    auto selected = std::make_shared<std::optional<ui::State<std::string>>>();
    ui::HeadlessHost host(Bar{selected, false}, {.size = {308, 40}, .scale = 1, .background = ui::Color::white});
    auto probe = [&](double x) { return host.render()->pixelAt({x, 7}); };
    const ui::RGBA indicator = probe(14);
    ASSERT_TRUE(host.click("tab-c"));
    EXPECT_EQ((*selected)->get(), "c");
    // No time is advanced after the tap, so a bar that still animated would fail here. The third
    // slot spans 204 to 304, which puts 284 well inside it.
    EXPECT_EQ(probe(284), indicator);
}

TEST_F(SegmentedTabBar, HuggingTabsStillSlideTheIndicatorAcrossTheMiddleTab) {
    auto selected = std::make_shared<std::optional<ui::State<std::string>>>();
    ui::HeadlessHost host(Bar{selected, true, true}, {.size = {308, 40}, .scale = 1, .background = ui::Color::white});
    auto centre = [&](const char* tab) {
        auto e = host.element(tab);
        return e ? ui::Point{e->frame.midX(), e->frame.minY() + 3} : ui::Point{-1, -1};
    };
    auto probe = [&](ui::Point p) { return host.render()->pixelAt(p); };
    // Hugging tabs have widths that depend on their titles, so the probe points come from the
    // laid-out frames instead of fixed numbers.
    const ui::Point a = centre("tab-a"), b = centre("tab-b"), c = centre("tab-c");
    ASSERT_LT(a.x, b.x);
    ASSERT_LT(b.x, c.x);
    const ui::RGBA indicator = probe(a), track = probe(b);
    ASSERT_NE(indicator, track);

    ASSERT_TRUE(host.click("tab-c"));
    // The indicator covers the middle tab only briefly, so each frame is checked and one hit is
    // remembered.
    bool passed = false;
    for (int i = 0; i < 60; ++i) {
        host.advanceTime(1.0 / 60);
        // Nearer the indicator's colour than the track's (it fades in as it moves).
        passed = passed || std::abs(probe(b).blue - indicator.blue) < std::abs(probe(b).blue - track.blue);
    }
    EXPECT_TRUE(passed) << "the indicator moved through the middle tab";
    EXPECT_EQ(probe(c), indicator);
    EXPECT_EQ(probe(b), track);
    EXPECT_EQ(probe(a), track);
}

TEST_F(SegmentedTabBar, TitlesFollowTheLocaleWhereTheBarIsShownAndMayBeViews) {
    auto inFrench = [](const Locale& locale) {
        return NVKSegmentedTabBarTabTitle::text(locale.languageCode() == std::optional<std::string>("fr") ? "Tous" : "All");
    };
    auto drawn = [](const Locale&) {
        return NVKSegmentedTabBarTabTitle::view([] { return ui::Text("Drawn") | ui::accessibilityIdentifier("drawn"); });
    };
    std::vector<NVKSegmentedTabBarTab> tabs{{"all", inFrench}, {"view", drawn}};
    for (const char* locale : {"fr_FR", "en_US"}) {
        NVKSegmentedTabBarCustomStyle style;
        ui::HeadlessHost host(ui::View(NVKSegmentedTabBar{tabs, ui::Binding<std::string>::constant("all")}) |
                                  nvkSegmentedTabBarStyle(style) | environmentLocale(Locale(locale)),
                              {.size = {308, 40}, .scale = 1});
        host.update();
        const std::string expected = std::string(locale) == "fr_FR" ? "Tous" : "All";
        bool found = false;
        for (const auto& e : host.graph().accessibilityElements()) found = found || e.label == expected;
        EXPECT_TRUE(found) << locale;
        // The identifier comes from the tab's id, while the label must come from the text inside
        // the drawn view.
        auto drawnTab = host.element("tab-view");
        ASSERT_TRUE(drawnTab);
        EXPECT_EQ(drawnTab->label, "Drawn") << "a view title is shown as its view";
    }
    // The platform's picker shows texts only.
    EXPECT_EQ(inFrench(Locale("fr")).plainText(), "Tous");
    // A title made of a view has no text to offer, so its plain text is empty.
    EXPECT_EQ(drawn(Locale("fr")).plainText(), "");
    // The titles differ and the tabs still compare equal, because only the value counts.
    EXPECT_EQ(NVKSegmentedTabBarTab("a", "One"), NVKSegmentedTabBarTab("a", "Other")) << "told apart by value";
}

}  // namespace nvk::segmented_tab_bar_tests
