// Where the keyboard goes when modal content comes and goes (an overlay
// sheet, a sheet, a modal window, an alert, a menu), and the tab of a
// minimised draggable overlay, typed for real (xdotool) under a window
// manager and read from the accessibility bus by another process, as a
// screen reader reads them.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nvk/DraggableOverlay.h"
#include "nvk/NSAlert.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/OverlaySheet.h"
#include "nvk/PresentationModifier.h"
#include "nvk/test/PresentedHost.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkAlertPresenter.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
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

// A window whose Export button opens a sheet of Cancel (the cancel action)
// and Save (the default action), each counting its runs and closing it.
struct SaveSheetOpener {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    std::shared_ptr<std::vector<std::string>> ran;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{240, 120}, nvk::SizeConstraints::Constraint{240, 120}};
        return ui::VStack({.spacing = 12}, {ui::Button("Export", [b = presented.binding()] { b.set(true); })}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::presentation(presented.binding(), nvk::PresentationStyle::Sheet{size}, nullptr,
                                 [b = presented.binding(), ran = ran] {
                                     auto run = [b, ran](std::string what) {
                                         return [b, ran, what] {
                                             ran->push_back(what);
                                             b.set(false);
                                         };
                                     };
                                     return ui::HStack({.spacing = 8},
                                                       {ui::Button("Cancel", run("cancel"), ui::ButtonRole::cancel),
                                                        ui::Button("Save", run("save")) |
                                                            ui::keyboardShortcut(ui::KeyboardShortcut::defaultAction())}) |
                                            ui::padding(20);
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

// A window whose Actions menu records the item chosen; Pinned is checked.
struct MenuOpener {
    std::shared_ptr<std::vector<std::string>> chosen;
    ui::View body(ui::ViewContext&) const {
        auto pick = [out = chosen](std::string title) { return [out, title] { out->push_back(title); }; };
        return ui::VStack({.spacing = 12}, {ui::Button("Before", [] {}),
                                            ui::Menu("Actions", {ui::MenuButton("Rename", pick("Rename")),
                                                                 ui::MenuButton("Delete", pick("Delete")),
                                                                 ui::MenuButton("Pinned", pick("Pinned")).checked()})}) |
               ui::padding(20) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = ui::Alignment::topLeading});
    }
};

// A window (its model `window`) whose Details button opens a modal window
// of two buttons, Done closing it, and whose Remove button asks in an
// alert, as a sheet on the window or as a modal alert.
struct DialogOpener {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    std::shared_ptr<nvk::NSWindow> window;
    bool alertAsSheet = true;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{240, 120}, nvk::SizeConstraints::Constraint{240, 120}};
        auto ask = [window = std::weak_ptr<nvk::NSWindow>(window), sheet = alertAsSheet] {
            auto alert = nvk::NSAlert::make();
            alert->setMessageText("Remove the file?");
            alert->addButtonWithTitle("Move to Trash");
            alert->addButtonWithTitle("Cancel");
            if (sheet) alert->beginSheetModalForWindow(window.lock(), [](nvk::NSModalResponse) {});
            else alert->runModal();
        };
        return ui::VStack({.spacing = 12}, {ui::Button("Details", [b = presented.binding()] { b.set(true); }),
                                            ui::Button("Remove", ask)}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::presentation(presented.binding(), nvk::PresentationStyle::ModalWindow{{"Details"}, size}, nullptr,
                                 [b = presented.binding()] {
                                     return ui::VStack({.spacing = 8}, {ui::Button("Apply", [] {}),
                                                                        ui::Button("Done", [b] { b.set(false); })}) |
                                            ui::padding(20);
                                 });
    }
};

// The title of the control the bus reads as focused, or "" (groups, the
// content's own widget among them, are not controls).
std::string focusedControl(const std::string& tree) {
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string c; std::getline(fields, c, '\t');) columns.push_back(c);
        if (columns.size() > 3 && columns[0] != "AXGroup" && has(columns[3], "focused")) return columns[1];
    }
    return {};
}

// The host of the application's window of that title, or null.
std::shared_ptr<ui::GtkHost> hostOfWindowTitled(const std::string& title) {
    for (const auto& w : nvk::NSApplication::shared()->windows())
        if (w->title() == title) return std::dynamic_pointer_cast<ui::GtkHost>(w->backend());
    return nullptr;
}

// Reads the bus until the control titled `title` is the focused one (at
// most ten readings); the last reading.
std::string readUntilFocusOn(const std::string& title) {
    std::string tree;
    for (int i = 0; i < 10; ++i) {
        tree = nvk::test::readBus({"until", "\t" + title + "\t"});
        if (focusedControl(tree) == title) break;
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    return tree;
}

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

// In a sheet opened by Space, focus rests on Cancel, yet Return runs the
// default action (Save); Space runs the focused Cancel; Escape too.
TEST_F(FocusReturnWindowTests, ReturnRunsASheetsDefaultActionWhereverFocusRestsAndSpaceTheFocusedControl) {
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    auto ran = std::make_shared<std::vector<std::string>>();
    auto host = show(ui::View(SaveSheetOpener{shown, ran}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocused("AXButton", "Export");
    ASSERT_TRUE(has(statesOf(tree, "AXButton", "Export"), "focused")) << tree;
    for (const char* press : {"Return", "space", "Escape"}) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(key("space"));
        auto sheet = nvk::test::presentedHost(*host, [](ui::GtkHost& s) { return gtk_window_is_active(s.window()); });
        ASSERT_TRUE(sheet);
        tree = readUntilFocused("AXButton", "Cancel");
        ASSERT_TRUE(has(statesOf(tree, "AXButton", "Cancel"), "focused")) << tree;
        ran->clear();
        ASSERT_TRUE(key(press));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*shown)->get() && host->presentations().openHosts().empty(); }, 10));
        EXPECT_EQ(*ran, (std::vector<std::string>{std::string(press) == "Return" ? "save" : "cancel"}));
        tree = readUntilFocused("AXButton", "Export");
        ASSERT_TRUE(has(statesOf(tree, "AXButton", "Export"), "focused")) << tree;
    }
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

// Space on a menu opens it on its first item, so arrows and Return work,
// and the bus reads its items as menu items named by their titles;
// however it closes (an item chosen, Escape, a click outside), the bus
// reads focus on the menu's control at once, with no further key, and its
// ring shows when the keyboard closed it.
TEST_F(FocusReturnWindowTests, FocusReturnsToAMenusOpenerHoweverTheMenuCloses) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        bool clickOutside;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {"an item chosen by arrow and Return", {"Down", "Return"}, false, {"Delete"}},
        {"Escape", {"Escape"}, false, {}},
        {"a click outside", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = std::make_shared<std::vector<std::string>>();
        auto host = show(ui::View(MenuOpener{chosen}));
        ASSERT_TRUE(host);
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(key("Tab"));
        std::string tree = readUntilFocusOn("Actions");
        ASSERT_EQ(focusedControl(tree), "Actions") << tree;

        ASSERT_TRUE(key("space"));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() != nullptr; }, 10));
        tree = readUntilFocusOn("Rename");
        EXPECT_EQ(focusedControl(tree), "Rename") << tree;
        // A reader hears menu items named by their titles, the checked one
        // checked (GTK 4.8 keeps its role a plain menu item).
        for (const char* item : {"Rename", "Delete", "Pinned"})
            EXPECT_TRUE(has(statesOf(tree, "AXMenuItem/menu item", item), "pressable")) << item << "\n" << tree;
        EXPECT_TRUE(has(statesOf(tree, "AXMenuItem/menu item", "Pinned"), "checked")) << tree;
        EXPECT_FALSE(has(statesOf(tree, "AXMenuItem/menu item", "Rename"), "checked")) << tree;
        for (const auto& k : c.keys) ASSERT_TRUE(key(k));
        if (c.clickOutside) {
            ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {340, 240}, {"click", "1"}));
        }
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() == nullptr; }, 10));
        tree = readUntilFocusOn("Actions");
        EXPECT_EQ(focusedControl(tree), "Actions") << tree;
        EXPECT_EQ(*chosen, c.chosen);
        if (!c.clickOutside) {
            EXPECT_TRUE(host->graph().showsFocusRing());
            // Space acts on the control the user sees: the menu opens again.
            ASSERT_TRUE(key("space"));
            EXPECT_TRUE(ui::runMainLoopUntil([&] { return host->menus().openPopover() != nullptr; }, 10));
        }
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.2);
    }
}

// A modal window opened by Space takes the keyboard on its first control,
// Tab goes on inside it, and when Done closes it the bus reads focus on
// Details in the window beneath, with its ring.
TEST_F(FocusReturnWindowTests, AModalWindowOpenedByKeyTakesFocusOnItsFirstControlAndGivesItBack) {
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    auto model = nvk::NSWindow::make();
    auto host = ui::GtkHost::make(ui::View(DialogOpener{shown, model}), options);
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_window_is_active(host->window()); }, 20));
    ASSERT_TRUE(key("Tab"));
    std::string tree = readUntilFocusOn("Details");
    ASSERT_EQ(focusedControl(tree), "Details") << tree;

    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(ui::runMainLoopUntil(
        [] {
            auto modal = hostOfWindowTitled("Details");
            return modal && gtk_window_is_active(modal->window());
        },
        20));
    tree = readUntilFocusOn("Apply");
    EXPECT_EQ(focusedControl(tree), "Apply") << tree;
    // A reader hears a dialog named by its title.
    EXPECT_NE(tree.find("AXWindow/dialog\tDetails\t"), std::string::npos) << tree;
    ASSERT_TRUE(key("Tab"));
    tree = readUntilFocusOn("Done");
    ASSERT_EQ(focusedControl(tree), "Done") << tree;

    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !(*shown)->get() && gtk_window_is_active(host->window()); }, 20));
    tree = readUntilFocusOn("Details");
    EXPECT_EQ(focusedControl(tree), "Details") << tree;
    EXPECT_TRUE(host->graph().showsFocusRing());
    host->close();
}

// An alert opened by Space takes the keyboard on its default button, so
// Return (or Space) answers it; closed, the bus reads focus on Remove in
// the window beneath. As a sheet, and as a modal alert, whose own main loop
// runs the steps taken while it shows.
TEST_F(FocusReturnWindowTests, AnAlertOpenedByKeyTakesFocusOnItsDefaultButtonAndGivesItBack) {
    for (const bool asSheet : {true, false}) {
        SCOPED_TRACE(asSheet ? "sheet" : "modal alert");
        auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
        auto model = nvk::NSWindow::make();
        auto host = ui::GtkHost::make(ui::View(DialogOpener{shown, model, asSheet}), options);
        host->attach(model);
        model->makeKeyAndOrderFront();
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_window_is_active(host->window()); }, 20));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(key("Tab"));
        std::string tree = readUntilFocusOn("Remove");
        ASSERT_EQ(focusedControl(tree), "Remove") << tree;

        // Polled from the main loop, the alert's own one while it is modal:
        // once the alert has the keyboard, the bus is read and Return answers.
        struct Steps {
            std::weak_ptr<ui::GtkAlertPresenter> presenter;
            std::string whileShown;
            int polls = 0;
            bool ran = false;
            bool answered = false;
        };
        auto steps = std::make_shared<Steps>();
        auto presenter = std::dynamic_pointer_cast<ui::GtkAlertPresenter>(nvk::NSAlert::presenter());
        ASSERT_TRUE(presenter);
        steps->presenter = presenter;
        struct Poll {
            guint id;
            std::shared_ptr<Steps> steps;
            // A case that stops early leaves no poll behind.
            ~Poll() {
                if (!steps->ran) g_source_remove(id);
            }
        };
        const Poll poll{g_timeout_add_full(
                            G_PRIORITY_DEFAULT, 100,
                            [](gpointer data) -> gboolean {
                                auto& s = **static_cast<std::shared_ptr<Steps>*>(data);
                                auto p = s.presenter.lock();
                                auto alert = p ? p->host() : nullptr;
                                const bool ready = alert && gtk_window_is_active(alert->window());
                                if (!ready && ++s.polls < 300) return G_SOURCE_CONTINUE;
                                s.ran = true;
                                if (ready) {
                                    s.whileShown = readUntilFocusOn("Move to Trash");
                                    s.answered = key("Return");
                                }
                                // Still there a while later (never shown or never
                                // answered): the alert closes, so a modal one's
                                // loop ends.
                                if (!alert) return G_SOURCE_REMOVE;
                                g_timeout_add_full(
                                    G_PRIORITY_DEFAULT, ready ? 15000 : 0,
                                    [](gpointer d) -> gboolean {
                                        auto left = static_cast<std::weak_ptr<ui::GtkHost>*>(d)->lock();
                                        if (left && gtk_widget_get_visible(GTK_WIDGET(left->window()))) {
                                            if (auto w = left->graph().environment().get<ui::HostingWindowKey>().lock())
                                                w->close();
                                        }
                                        return G_SOURCE_REMOVE;
                                    },
                                    new std::weak_ptr<ui::GtkHost>(alert),
                                    [](gpointer d) { delete static_cast<std::weak_ptr<ui::GtkHost>*>(d); });
                                return G_SOURCE_REMOVE;
                            },
                            new std::shared_ptr<Steps>(steps),
                            [](gpointer data) { delete static_cast<std::shared_ptr<Steps>*>(data); }),
                        steps};
        ASSERT_TRUE(key("space"));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return steps->ran; }, 40));
        EXPECT_TRUE(steps->answered);
        EXPECT_EQ(focusedControl(steps->whileShown), "Move to Trash") << steps->whileShown;
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return !presenter->host() && gtk_window_is_active(host->window()); }, 20));
        tree = readUntilFocusOn("Remove");
        EXPECT_EQ(focusedControl(tree), "Remove") << tree;
        EXPECT_TRUE(host->graph().showsFocusRing());
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.2);
    }
}

}  // namespace focus_return_window_tests
