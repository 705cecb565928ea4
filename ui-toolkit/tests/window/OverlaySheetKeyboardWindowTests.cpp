// The keyboard with modal content, typed for real (xdotool) under a window
// manager: an overlay sheet in a plain window owns Escape, Tab and Return
// while it shows; a window and a sheet the program opens take the keyboard
// without a click, also after other windows of the application closed.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/OverlaySheet.h"
#include "nvk/PresentationModifier.h"
#include "nvk/test/PresentedHost.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace overlay_sheet_keyboard_window_tests {

namespace ui = nvk::ui;
using Log = std::vector<std::string>;

struct Screen {
    std::shared_ptr<Log> log;
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        auto out = log;
        auto note = [out](std::string s) { return [out, s] { out->push_back(s); }; };
        ui::View sheet = ui::VStack({.spacing = 12}, {ui::Text("Sheet"), ui::Button("First", note("first")),
                                                      ui::Button("Second", note("second"))}) |
                         ui::padding(20);
        return ui::VStack({.spacing = 12}, {ui::Button("Save", note("save")) | ui::keyboardShortcut(ui::KeyboardShortcut::defaultAction()),
                                            ui::Button("Behind", note("behind")),
                                            ui::Button("Cancel", note("cancel"), ui::ButtonRole::cancel)}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::overlaySheet(presented.binding(), {.onDismiss = note("dismissed")}, sheet);
    }
};

class OverlaySheetKeyboardWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        options.size = {360, 260};
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = ui::ColorScheme::light;
    }
    // The label of the element with keyboard focus, or "".
    static std::string focused(ui::GtkHost& host) {
        for (const auto& e : host.graph().accessibilityElements(false))
            if (e.isFocused) return e.label;
        return {};
    }
    static bool key(const std::string& name) {
        const bool typed = nvk::test::xdotool({"key", "--clearmodifiers", name});
        ui::runMainLoopUntil([] { return false; }, 0.1);
        return typed;
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
};

TEST_F(OverlaySheetKeyboardWindowTests, AnOverlaySheetOwnsEscapeTabAndReturnWhileItShows) {
    auto log = std::make_shared<Log>();
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    auto host = ui::GtkHost::make(ui::View(Screen{log, shown}), options);
    host->show(true);
    // Shown by the program: it takes the keyboard without a click.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_window_is_active(host->window()); }, 20));
    gtk_widget_grab_focus(host->drawingArea());
    (*shown)->set(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->graph().hasModalAccessibilityElement(); }, 10));

    // Return reaches neither the default button beneath nor anything else.
    ASSERT_TRUE(key("Return"));
    // Tab and Shift-Tab cycle inside the sheet.
    std::vector<std::string> visited;
    for (const char* k : {"Tab", "Tab", "Tab", "shift+Tab"}) {
        ASSERT_TRUE(key(k));
        visited.push_back(focused(*host));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"First", "Second", "First", "Second"}));
    EXPECT_TRUE(host->graph().showsFocusRing());
    // Escape closes the sheet before the cancel button beneath runs.
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*shown)->get() && !log->empty(); }, 10));
    EXPECT_EQ(*log, (std::vector<std::string>{"dismissed"}));
    // Gone, the window's own keys are back: Return is Save's again.
    ASSERT_TRUE(key("Return"));
    ui::runMainLoopUntil([&] { return log->size() > 1; }, 5);
    EXPECT_EQ(log->back(), "save");
    host->close();
}

struct Probe {
    std::optional<ui::Binding<bool>> shown;
    int dismissed = 0;
};

// A window whose content opens a sheet (another window) when told.
struct Presenter {
    std::shared_ptr<Probe> probe;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(false);
        probe->shown = item.binding();
        auto p = probe;
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{240, 120}, nvk::SizeConstraints::Constraint{240, 120}};
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::presentation(item.binding(), nvk::PresentationStyle::Sheet{size}, [p] { ++p->dismissed; },
                                 [] { return ui::Text("Sheet") | ui::padding(20); });
    }
};

TEST_F(OverlaySheetKeyboardWindowTests, WindowsAndSheetsTheProgramOpensTakeTheKeyboardAfterOthersClosed) {
    // Two windows of the application come and go first.
    for (int i = 0; i < 2; ++i) {
        auto earlier = ui::GtkHost::make(ui::Text("Earlier"), options);
        earlier->show(true);
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(earlier->window()); }, 20)) << i;
        earlier->close();
        ui::runMainLoopUntil([] { return false; }, 0.2);
    }
    auto probe = std::make_shared<Probe>();
    auto host = ui::GtkHost::make(ui::View(Presenter{probe}), options);
    auto window = nvk::NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(host->window()) && probe->shown; }, 20));

    probe->shown->set(true);
    ASSERT_TRUE(nvk::test::presentedHost(*host, [](ui::GtkHost& s) { return gtk_window_is_active(s.window()); }));
    // No click: Escape typed goes to the sheet, which closes, and the
    // keyboard returns to the window beneath.
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    EXPECT_FALSE(probe->shown->get());
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(host->window()); }, 10));
    window->close();
}

}  // namespace overlay_sheet_keyboard_window_tests
