// Modifiers that pick a newer or an older form by the platform level.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nvk/PlatformVersionModifiers.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Preferences.h"

using namespace nvk;

namespace platform_version_modifiers_tests {

// A scale of 1 makes one point one pixel, so points given to pixelAt address pixels directly. The
// 300 point height is what the scroll anchor test relies on: a 600 point list overflows it by 300,
// an 800 point one by 500.
ui::HeadlessHost::Options smallWindow() {
    ui::HeadlessHost::Options o;
    o.size = {200, 300};
    o.scale = 1;
    return o;
}

ui::View barredContent() { return ui::View(ui::Color::white) | ui::accessibilityIdentifier("content"); }
// The bar is narrower than the 200 point window, so a wrong horizontal alignment would move its
// frame and show up in the comparison.
ui::View bar() { return ui::Text("Bar") | ui::frame(120, 40) | ui::accessibilityIdentifier("bar"); }

// Compares two hosts with each other instead of with fixed numbers: whatever frames the plain
// inset gives the content and the bar, the helper has to give the same, below and at level 26.
TEST(PlatformVersionModifiersTests, SafeAreaBarIsLaidOutAsTheSafeAreaInset) {
    for (ui::PlatformVersion version : {ui::PlatformVersion{15, 0, 0}, ui::PlatformVersion{26, 0, 0}}) {
        // Declared ahead of the hosts, so they are built and laid out under this level and
        // destroyed before it goes out of scope.
        ui::ScopedPlatformVersion scoped(version);
        for (ui::Edge edge : {ui::Edge::top, ui::Edge::bottom}) {
            ui::HeadlessHost inset(barredContent() | ui::safeAreaInset(edge, bar(), ui::Alignment::leading, 6), smallWindow());
            ui::HeadlessHost barred(barredContent() | safeAreaBarIfAvailable(edge, ui::HorizontalAlignment::leading, 6, true, bar()),
                                    smallWindow());
            for (const char* id : {"content", "bar"}) {
                EXPECT_EQ(barred.frame(id), inset.frame(id)) << version.major << " " << id;
            }
        }
    }
}

TEST(PlatformVersionModifiersTests, ForcedBarKeepsTheSchemeWhereTheModifierIs) {
    struct Probe {
        // The body is const and the view is copied into the host, so the probe writes through a
        // shared pointer of which the test keeps the other reference.
        std::shared_ptr<ui::ColorScheme> seen;
        ui::View body(ui::ViewContext& ctx) const {
            *seen = ctx.colorScheme();
            return ui::Text("Bar");
        }
    };
    for (bool force : {false, true}) {
        ui::ScopedPlatformVersion glass({26, 0, 0});
        // Starts at light, the opposite of what is expected, so a bar whose body never ran fails
        // the check too.
        auto seen = std::make_shared<ui::ColorScheme>(ui::ColorScheme::light);
        // The dark scheme is set inside the stack and outside the bar modifier. Only this subtree
        // has it, so a bar built from the environment further up would not get it from there, with
        // or without force.
        ui::HeadlessHost host(
            ui::VStack({ui::View(ui::Color::white) |
                        safeAreaBarIfAvailable(ui::Edge::bottom, ui::HorizontalAlignment::center, std::nullopt, force,
                                               ui::View(Probe{seen})) |
                        ui::colorScheme(ui::ColorScheme::dark)}),
            smallWindow());
        EXPECT_EQ(*seen, ui::ColorScheme::dark) << force;
    }
}

// A list 600 points tall in a 300-point scroll view that grows by 200.
struct GrowingList {
    // Filled in when the body is evaluated. The host has to have built the view before the test
    // calls it, as an empty std::function throws.
    std::shared_ptr<std::function<void()>> grow;
    bool anchorAtBottom;
    ui::View body(ui::ViewContext& ctx) const {
        auto height = ctx.state(600.0);
        *grow = [height] { height.set(800); };
        return ui::ScrollView(ui::View(ui::Color::blue) | ui::frame(200, *height) | ui::accessibilityIdentifier("list")) |
               defaultScrollAnchorIfAvailable(anchorAtBottom);
    }
};

// Keeping the bottom means keeping what lies below the window: at offset 0 the 600 point list has
// 300 points below, and after growing to 800 only offset 200 leaves 300 again. Level 14 has no
// such anchoring, so the offset stays 0 there even when asked for.
TEST(PlatformVersionModifiersTests, DefaultScrollAnchorKeepsTheBottomFromFifteenOn) {
    struct Row {
        int major;
        bool anchorAtBottom;
        double offsetAfterGrowing;
    };
    for (const auto& r : std::vector<Row>{{14, true, 0}, {15, true, 200}, {15, false, 0}}) {
        ui::ScopedPlatformVersion version({r.major, 0, 0});
        auto grow = std::make_shared<std::function<void()>>();
        ui::HeadlessHost host(ui::View(GrowingList{grow, r.anchorAtBottom}), smallWindow());
        // Only size changes are anchored: it starts at the top.
        EXPECT_DOUBLE_EQ(host.frame("list").origin.y, 0) << r.major << r.anchorAtBottom;
        (*grow)();
        // The state write takes effect in the layout here; the frame is read only afterwards.
        host.update();
        // Scrolling down by 200 moves the list up, hence the negative origin.
        EXPECT_DOUBLE_EQ(host.frame("list").origin.y, -r.offsetAfterGrowing) << r.major << r.anchorAtBottom;
    }
}

// The hidden request is applied first and is therefore the inner one. Both requests name the same
// placement, so they have to merge into a single entry rather than two.
TEST(PlatformVersionModifiersTests, ToolbarVisibilityIsAskedForOnEveryLevelAndTheInnerRequestWins) {
    for (int major : {14, 15}) {
        ui::ScopedPlatformVersion version({major, 0, 0});
        auto seen = std::make_shared<ui::ToolbarVisibilityKey::Value>();
        ui::HeadlessHost host(
            ui::View(ui::Color::white) |
                toolbarVisibilityIfAvailable(ui::Visibility::hidden, ui::ToolbarPlacement::windowToolbar) |
                toolbarVisibilityIfAvailable(ui::Visibility::visible, ui::ToolbarPlacement::windowToolbar) |
                ui::onPreferenceChange<ui::ToolbarVisibilityKey>([seen](const ui::ToolbarVisibilityKey::Value& v) { *seen = v; }),
            smallWindow());
        // An ASSERT, because front() on an empty collection is undefined.
        ASSERT_EQ(seen->size(), 1u) << major;
        EXPECT_EQ(seen->front().second, ui::Visibility::hidden) << major;
        EXPECT_TRUE(ui::hidesWindowToolbar(*seen)) << major;
    }
}

// No platform level is pinned, so the comparison holds for the level the tests run under. The page
// is built anew for each host, so the two share no view.
TEST(PlatformVersionModifiersTests, ModifiersWithoutACounterpartLeaveTheViewAsItWas) {
    auto page = [] { return ui::ScrollView(ui::Text("Scrolled") | ui::frame(200, 600)); };
    ui::HeadlessHost plain(page(), smallWindow());
    ui::HeadlessHost modified(page() | scrollEdgeEffectHiddenIfAvailable(true) | scrollEdgeEffectHiddenAtTopOfScroll() |
                                  zoomNavigationTransitionIfAvailable(ui::ViewId(std::string("card")), 7),
                              smallWindow());
    auto a = plain.render(), b = modified.render();
    // Sample points near the top, at the left and near the bottom right corner, where an edge
    // effect or a transition would alter the drawing.
    for (ui::Point p : {ui::Point{100, 20}, ui::Point{30, 150}, ui::Point{190, 290}}) {
        EXPECT_EQ(a->pixelAt(p).red, b->pixelAt(p).red);
        EXPECT_EQ(a->pixelAt(p).green, b->pixelAt(p).green);
    }
}

}  // namespace platform_version_modifiers_tests
