// Where the keyboard goes when modal content comes and goes, and the tab of
// a minimised draggable overlay, typed for real (xdotool) under a window
// manager and read from the accessibility bus by another process, as a
// screen reader reads them.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableOverlay.h"
#include "nvk/OverlaySheet.h"
#include "nvk/PresentationModifier.h"
#include "nvk/test/PresentedHost.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace focus_return_window_tests {

namespace ui = nvk::ui;
using nvk::test::has;
using nvk::test::readUntilFocused;
using nvk::test::statesOf;

// A window whose Open button shows an overlay sheet of two buttons.
struct Opener {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        ui::View sheet = ui::VStack({.spacing = 12}, {ui::Text("Sheet"), ui::Button("First", [] {}),
                                                      ui::Button("Second", [] {})}) |
                         ui::padding(20);
        return ui::VStack({.spacing = 12}, {ui::Button("Before", [] {}),
                                            ui::Button("Open", [b = presented.binding()] { b.set(true); })}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::overlaySheet(presented.binding(), {}, sheet);
    }
};

// A window whose Export button opens a sheet (a window of its own).
struct SheetOpener {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{240, 120}, nvk::SizeConstraints::Constraint{240, 120}};
        return ui::VStack({.spacing = 12}, {ui::Button("Export", [b = presented.binding()] { b.set(true); })}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::presentation(presented.binding(), nvk::PresentationStyle::Sheet{size}, nullptr, [] {
                   return ui::VStack({.spacing = 8}, {ui::Button("Format", [] {}), ui::Button("Done", [] {})}) | ui::padding(20);
               });
    }
};

// A panel floated over the window, parked off its leading side.
struct Parked {
    std::shared_ptr<ui::Point> location;
    ui::View body(ui::ViewContext& ctx) const {
        auto state = ctx.state(*location);
        auto at = location;
        ui::Binding<ui::Point> binding([state] { return *state; }, [state, at](ui::Point p) {
            state.set(p);
            *at = p;
        });
        ui::View panel = ui::VStack({.spacing = 6}, {ui::Text("Now playing"), ui::Button("Pause", [] {})}) |
                         ui::padding(10) | ui::frame(140, 60) | ui::background(ui::Color::gray.opacity(0.3));
        return ui::VStack({.spacing = 12}, {ui::Button("Library", [] {})}) | ui::frame(360, 260) |
               nvk::draggableOverlay(true, ui::SafeAreaRegions::all, binding, panel);
    }
};

class FocusReturnWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
        if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or no reader";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        options.size = {360, 260};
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
    static bool key(const std::string& name) {
        const bool typed = nvk::test::xdotool({"key", "--clearmodifiers", name});
        ui::runMainLoopUntil([] { return false; }, 0.1);
        return typed;
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
};

// Space on Open moves focus onto the sheet's first button; Escape closes
// the sheet and focus is back on Open, ring and all, with no further key.
TEST_F(FocusReturnWindowTests, FocusMovesIntoAnOverlaySheetOpenedByKeyAndBackToItsOpener) {
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    auto host = show(ui::View(Opener{shown}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXButton", "Open");
    ASSERT_TRUE(has(statesOf(tree, "AXButton", "Open"), "focused")) << tree;

    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->graph().hasModalAccessibilityElement(); }, 10));
    tree = readUntilFocused("AXButton", "First");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "First"), "focused")) << tree;

    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*shown)->get(); }, 10));
    tree = readUntilFocused("AXButton", "Open");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Open"), "focused")) << tree;
    EXPECT_TRUE(host->graph().showsFocusRing());
    // Space now acts on the control the user sees: it opens the sheet again.
    ASSERT_TRUE(key("space"));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return (*shown)->get(); }, 10));
    host->close();
}

// A sheet opened by Space takes the keyboard on its first control; closed
// by Escape, the window beneath still has focus on Export.
TEST_F(FocusReturnWindowTests, ASheetOpenedByKeyTakesFocusOnItsFirstControl) {
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    auto host = show(ui::View(SheetOpener{shown}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXButton", "Export");
    ASSERT_TRUE(has(statesOf(tree, "AXButton", "Export"), "focused")) << tree;
    ASSERT_TRUE(key("space"));
    auto sheet = nvk::test::presentedHost(*host, [](ui::GtkHost& s) { return gtk_window_is_active(s.window()); });
    ASSERT_TRUE(sheet);
    tree = readUntilFocused("AXButton", "Format");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Format"), "focused")) << tree;
    EXPECT_TRUE(sheet->graph().showsFocusRing());
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*shown)->get() && host->presentations().openHosts().empty(); }, 10));
    tree = readUntilFocused("AXButton", "Export");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Export"), "focused")) << tree;
    host->close();
}

// The tab of a minimised overlay is a focusable button named from the
// overlay, where it is drawn; Tab reaches it and Space restores the overlay.
TEST_F(FocusReturnWindowTests, TheTabOfAMinimisedOverlayIsAButtonThatSpaceRestores) {
    auto location = std::make_shared<ui::Point>(ui::Point{-1000, 120});
    auto host = show(ui::View(Parked{location}));
    ASSERT_TRUE(host);
    const std::string name = "Show, Now playing, Pause";
    std::string tree = nvk::test::readBus({"until", name});
    const auto states = statesOf(tree, "AXButton", name);
    EXPECT_TRUE(has(states, "focusable") && has(states, "pressable")) << tree;
    // Drawn flush with the window's leading side, and reported there.
    std::optional<ui::Rect> tab;
    for (const auto& e : host->graph().accessibilityElements(false))
        if (e.label == name) tab = e.frame;
    ASSERT_TRUE(tab) << tree;
    EXPECT_NEAR(tab->minX(), 0, 0.5);
    EXPECT_NEAR(tab->width(), 20, 0.5);

    // Library, then the tab: the parked panel's own button takes no stop.
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(key("Tab"));
    tree = readUntilFocused("AXButton", name);
    ASSERT_TRUE(has(statesOf(tree, "AXButton", name), "focused")) << tree;
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return location->x > 0; }, 10)) << "x=" << location->x;
    for (int i = 0; i < 10 && statesOf(tree, "AXButton", "Pause") == "absent"; ++i) {
        ui::runMainLoopUntil([] { return false; }, 0.2);
        tree = nvk::test::readBus({"until", "Pause\t"});
    }
    EXPECT_EQ(statesOf(tree, "AXButton", name), "absent") << tree;
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Pause"), "focusable")) << tree;
    host->close();
}

}  // namespace focus_return_window_tests
