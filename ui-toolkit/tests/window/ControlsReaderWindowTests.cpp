// Controls that move under a drag, used without a pointer: the split
// view's divider, the draggable bottom sheet and the draggable overlay,
// typed to for real
// (xdotool) under a window manager and read and set from the accessibility
// bus by another process, as a keyboard and screen-reader user does.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "../BottomSheetProbe.h"
#include "nvk/DraggableOverlay.h"
#include "nvk/SplitView.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace controls_reader_window_tests {

namespace ui = nvk::ui;
using nvk::test::busColumn;
using nvk::test::has;
using nvk::test::readBus;
using nvk::test::readUntilFocused;
using nvk::test::statesOf;

// A button, then a sidebar of 150 points (at least 80) beside the content.
struct SplitPage {
    std::shared_ptr<double> mirror;
    ui::View body(ui::ViewContext& ctx) const {
        auto size = ctx.state(150.0);
        *mirror = *size;
        nvk::SplitView split{ui::Edge::leading, nvk::SplitViewSizingBehavior::exact(size.binding()), std::nullopt,
                             nvk::SplitViewVisibility::all, 80, ui::Color::red, ui::Color::blue};
        split.dividerAccessibilityLabel = "Sidebar divider";
        return ui::VStack({.spacing = 0}, {ui::Button("Before", [] {}), ui::View(std::move(split)) | ui::frame(400, 200)});
    }
};

// A button, then a parent 300 points high with a minimizable 100 × 60
// overlay named "Player", centred at `start`. The parent is 400 points wide,
// or as wide as the window when `fillsWidth`.
struct OverlayPage {
    std::shared_ptr<ui::Point> mirror;
    ui::Point start{200, 150};
    bool fillsWidth = false;
    ui::View body(ui::ViewContext& ctx) const {
        auto location = ctx.state(start);
        *mirror = *location;
        ui::View player = ui::Text("Now playing") | ui::frame(100, 60) | ui::background(ui::Color::gray);
        ui::View parent = fillsWidth ? ui::View(ui::Color::white) |
                                           ui::frame(ui::FlexibleFrame{.minWidth = 0, .idealWidth = 400, .maxWidth = ui::kInfinity, .minHeight = 300, .maxHeight = 300})
                                     : ui::View(ui::Color::white) | ui::frame(400, 300);
        return ui::VStack({.spacing = 0},
                          {ui::Button("Before", [] {}),
                           std::move(parent) |
                               nvk::draggableOverlay(true, ui::SafeAreaRegions::all, location.binding(), player, "Player")});
    }
};

class ControlsReaderWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
        if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or no reader";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = ui::ColorScheme::light;
    }
    std::shared_ptr<ui::GtkHost> show(ui::View content) {
        auto host = ui::GtkHost::make(std::move(content), options);
        host->show(true);
        if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_window_is_active(host->window()); }, 20))
            return nullptr;
        gtk_widget_grab_focus(host->drawingArea());
        return host;
    }
    static bool key(const std::string& name) { return nvk::test::xdotool({"key", "--clearmodifiers", name}); }
    // Reads the bus until the element of that role and title holds `value`.
    static std::string readValue(const std::string& role, const std::string& title, const std::string& value) {
        return readBus({"until", role + "\t" + title + "\t" + value + "\t"});
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
};

// The divider is the Tab stop after the button, a splitter on the bus
// whose value is its place; arrows move it ten points, End and Home to its
// limits, and a reader's set-value puts it where asked.
TEST_F(ControlsReaderWindowTests, TheSplitViewsDividerMovesByKeysAndByAReadersSetValue) {
    auto mirror = std::make_shared<double>(0);
    options.size = {400, 240};
    auto host = show(ui::View(SplitPage{mirror}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXSplitter", "Sidebar divider");
    ASSERT_TRUE(has(statesOf(tree, "AXSplitter", "Sidebar divider"), "focused")) << tree;
    EXPECT_EQ(busColumn(tree, "AXSplitter", "Sidebar divider", 2), "150") << tree;
    EXPECT_EQ(busColumn(tree, "AXSplitter", "Sidebar divider", 5), "80..320") << tree;

    ASSERT_TRUE(key("Right"));
    ASSERT_TRUE(key("Right"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *mirror == 170; }, 10)) << *mirror;
    ASSERT_TRUE(key("End"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *mirror == 320; }, 10)) << *mirror;
    ASSERT_TRUE(key("Home"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *mirror == 80; }, 10)) << *mirror;

    EXPECT_NE(readBus({"set", "Sidebar divider", "200"}).find("\nset"), std::string::npos);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *mirror == 200; }, 10)) << *mirror;
    tree = readValue("AXSplitter", "Sidebar divider", "200");
    EXPECT_EQ(busColumn(tree, "AXSplitter", "Sidebar divider", 2), "200") << tree;
    host->close();
}

// The sheet's height control is a Tab stop and a slider on the bus: Up and
// Down move it between its resting heights, a reader sets its height, and
// Escape dismisses it, as a drag down does where it has no minimum.
TEST_F(ControlsReaderWindowTests, TheBottomSheetMovesByKeysAndByAReadersSetValueAndEscapeDismissesIt) {
    auto probe = std::make_shared<nvk::test::BottomSheetProbe>();
    options.size = {400, 700};
    auto host = show(ui::View(nvk::test::BottomSheetScreen{probe, std::nullopt}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height && probe->height->get() == 300; }, 10));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXSlider", "Sheet height");
    ASSERT_TRUE(has(statesOf(tree, "AXSlider", "Sheet height"), "focused")) << tree;
    EXPECT_EQ(busColumn(tree, "AXSlider", "Sheet height", 2), "300") << tree;
    EXPECT_EQ(busColumn(tree, "AXSlider", "Sheet height", 5), "300..600") << tree;

    ASSERT_TRUE(key("Up"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height->get() == 600; }, 10));
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height->get() == 300; }, 10));

    EXPECT_NE(readBus({"set", "Sheet height", "450"}).find("\nset"), std::string::npos);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height->get() == 450; }, 10));
    tree = readValue("AXSlider", "Sheet height", "450");
    EXPECT_EQ(busColumn(tree, "AXSlider", "Sheet height", 2), "450") << tree;
    EXPECT_EQ(probe->dismissed, 0);

    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed == 1; }, 10));
    host->close();
}

// With a minimum height a drag cannot dismiss the sheet, and neither can
// Escape; Down stops at the minimum.
TEST_F(ControlsReaderWindowTests, EscapeLeavesASheetThatHasAMinimumHeight) {
    auto probe = std::make_shared<nvk::test::BottomSheetProbe>();
    options.size = {400, 700};
    auto host = show(ui::View(nvk::test::BottomSheetScreen{probe, 100.0}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height && probe->height->get() == 300; }, 10));
    ASSERT_TRUE(key("Tab"));
    readUntilFocused("AXSlider", "Sheet height");
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->height->get() == 100; }, 10));
    ASSERT_TRUE(key("Escape"));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(probe->dismissed, 0);
    EXPECT_EQ(probe->height->get(), 100);
    host->close();
}

// The overlay is the Tab stop after the button, a group on the bus saying
// where it is; arrows move it, one arrow past the 15 points it stops
// inside the left side parks it, and the bus then holds its tab, focused,
// saying so; Space brings it back, focused again.
TEST_F(ControlsReaderWindowTests, TheOverlayMovesAndMinimizesByKeysAndReadsWhereItIs) {
    auto mirror = std::make_shared<ui::Point>();
    options.size = {400, 340};
    auto host = show(ui::View(OverlayPage{mirror}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXGroup", "Player");
    ASSERT_TRUE(has(statesOf(tree, "AXGroup", "Player"), "focused")) << tree;
    EXPECT_EQ(busColumn(tree, "AXGroup", "Player", 4), "150 points from the left, 120 from the top") << tree;

    ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return mirror->x == 190 && mirror->y == 160; }, 10));
    tree = readBus({"until", "140 points from the left, 130 from the top"});
    EXPECT_EQ(busColumn(tree, "AXGroup", "Player", 4), "140 points from the left, 130 from the top") << tree;

    // 190 to 65 is 13 presses; the 14th parks it.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return mirror->x == -50; }, 10)) << mirror->x;
    tree = readUntilFocused("AXButton", "Show, Now playing");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Show, Now playing"), "focused")) << tree;
    EXPECT_EQ(busColumn(tree, "AXButton", "Show, Now playing", 4), "Minimized at the left") << tree;

    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return mirror->x == 65; }, 10)) << mirror->x;
    tree = readUntilFocused("AXGroup", "Player");
    EXPECT_TRUE(has(statesOf(tree, "AXGroup", "Player"), "focused")) << tree;
    host->close();
}

// Focused near the parent's right side, the overlay is parked when the
// window narrows from 400 to 300 points: its tab then holds the keyboard on
// the bus, as after a key that parks it.
TEST_F(ControlsReaderWindowTests, TheOverlayParkedByANarrowerWindowGivesItsTabTheKeyboard) {
    auto mirror = std::make_shared<ui::Point>();
    options.size = {400, 340};
    auto host = show(ui::View(OverlayPage{mirror, {335, 150}, true}));
    ASSERT_TRUE(host);
    ASSERT_EQ(gtk_widget_get_width(host->drawingArea()), 400);
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXGroup", "Player");
    ASSERT_TRUE(has(statesOf(tree, "AXGroup", "Player"), "focused")) << tree;

    GtkWidget* shown = GTK_WIDGET(host->window());
    ASSERT_TRUE(nvk::test::xdotool({"windowsize", nvk::test::xWindowOf(shown), nvk::test::devicePixels(shown, 300),
                                    nvk::test::devicePixels(shown, 340)}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_widget_get_width(host->drawingArea()) == 300; }, 20));
    tree = readUntilFocused("AXButton", "Show, Now playing");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Show, Now playing"), "focused")) << tree;
    EXPECT_EQ(busColumn(tree, "AXButton", "Show, Now playing", 4), "Minimized at the right") << tree;
    host->close();
}

}  // namespace controls_reader_window_tests
