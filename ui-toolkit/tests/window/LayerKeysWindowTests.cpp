// Return and Escape in a real window under a window manager, typed through
// the X server (xdotool): they belong to the layer that holds the keyboard
// (a form, a non-modal bottom sheet over it, a modal overlay sheet), read
// from what the actions did. Skipped without an X display, xdotool or a
// window manager.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableBottomSheet.h"
#include "nvk/MainExecutor.h"
#include "nvk/OverlaySheet.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace layer_keys_window_tests {

namespace ui = nvk::ui;
using Log = std::vector<std::string>;

// Decides how the screen is composed and what the test waits for. With bottom, the sheet is
// stacked over the form in a ZStack; with modal, it is attached through overlaySheet, and the test
// waits for a modal accessibility element before typing.
enum class Sheet { bottom, modal };

// An order form (Discard order: its cancel action, Submit order: its
// default) under a sheet with Attach, Send (default) and Close (cancel).
// Control-M presses Mark, in the form and in the sheet, so that its entry
// in the log tells that every key typed before it was handled.
struct OrderScreen {
    std::shared_ptr<Log> log;
    Sheet sheet;
    // False disables Send and Close together but leaves Attach and Mark enabled, so the sheet
    // still has a control to focus and Control-M still reports.
    bool sheetActionsEnabled;
    ui::View body(ui::ViewContext& ctx) const {
        auto height = ctx.state(0.0);
        auto offset = ctx.state(0.0);
        auto dragging = ctx.state(false);
        auto presented = ctx.state(true);
        auto out = log;
        // The closures hold the shared_ptr by value, so an action can run after body has returned
        // and still write to the log the test reads.
        auto note = [out](std::string s) { return [out, s] { out->push_back(s); }; };
        auto mark = [&] { return ui::Button("Mark", note("mark")) | ui::keyboardShortcut("m", ui::EventModifiers::control); };
        ui::View form = ui::VStack({.spacing = 8},
                                   {mark(),
                                    ui::Button("Discard order", note("discard"), ui::ButtonRole::destructive) |
                                        ui::keyboardShortcut(ui::KeyboardShortcut::cancelAction()),
                                    ui::Button("Submit order", note("submit")) |
                                        ui::keyboardShortcut(ui::KeyboardShortcut::defaultAction()) |
                                        ui::accessibilityIdentifier("submit")}) |
                        ui::padding(12) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = ui::Alignment::top});
        // Close only logs "close" and hides nothing. In the modal rows, Escape therefore shows
        // which handler took it: "hidden" comes from the binding below, "close" from this button.
        ui::View content = ui::HStack({.spacing = 8},
                                      {ui::Button("Attach", note("attach")) | ui::accessibilityIdentifier("attach"),
                                       ui::Button("Send", note("send")) | ui::keyboardShortcut(ui::KeyboardShortcut::defaultAction()) |
                                           ui::disabled(!sheetActionsEnabled),
                                       ui::Button("Close", note("close")) | ui::keyboardShortcut(ui::KeyboardShortcut::cancelAction()) |
                                           ui::disabled(!sheetActionsEnabled),
                                       mark()}) |
                           ui::padding(16);
        // Hiding the overlay sheet is what its Escape does.
        ui::Binding<bool> shown([presented] { return presented.get(); },
                                [presented, out](bool now) {
                                    // Tested before the state changes, so only a step from shown
                                    // to hidden is logged; setting false again adds no second
                                    // entry.
                                    if (!now && presented.get()) out->push_back("hidden");
                                    presented.set(now);
                                });
        // Both returns move form, but only one of them runs, so the ZStack never receives a
        // moved-from view.
        if (sheet == Sheet::modal) return std::move(form) | nvk::overlaySheet(shown, {}, content);
        return ui::ZStack({std::move(form),
                           ui::View(nvk::DraggableBottomSheet{.minHeight = 100.0,
                                                              .idealHeight = 120,
                                                              .maxHeight = 200.0,
                                                              .backgroundColor = ui::Color::white,
                                                              .dragIndicatorColor = ui::Color::gray,
                                                              .currentHeight = height.binding(),
                                                              .currentDragOffset = offset.binding(),
                                                              .dismiss = [] {},
                                                              .isDragging = dragging.binding(),
                                                              .content = content})});
    }
};

class LayerKeysWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        // Asked only after the scoped manager has been created, since that object may be what
        // makes the answer true. A skip here leaves SetUp at once, and the test body does not run.
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        options.size = {420, 320};
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = ui::ColorScheme::light;
    }
    // Returns null if the window has not drawn a frame and become active in time, so the caller
    // must check the result. Typed keys go to the window that has the X input focus, hence the
    // wait for both conditions before any typing.
    std::shared_ptr<ui::GtkHost> show(ui::View content) {
        auto host = ui::GtkHost::make(std::move(content), options);
        host->show(true);
        if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_window_is_active(host->window()); }, 20))
            return nullptr;
        gtk_widget_grab_focus(host->drawingArea());
        return host;
    }
    // Tab until the control is focused; false when a round did not reach it.
    static bool tabTo(ui::GtkHost& host, const std::string& identifier) {
        for (int i = 0; i < 10; ++i) {
            if (!nvk::test::xdotool({"key", "--clearmodifiers", "Tab"})) return false;
            // The result is ignored: without a focused frame the comparison below fails and the
            // next round presses Tab again, ten times at most.
            ui::runMainLoopUntil([&] { return host.graph().focusedFrame().has_value(); }, 2);
            const auto element = host.graph().element(identifier);
            // Focus is recognised by comparing frames, so the target must have a frame of its own.
            // An unknown identifier counts as not reached.
            if (element && host.graph().focusedFrame() == element->frame) return true;
        }
        return false;
    }
    // Types the key, then Control-M, and waits for Mark's entry: what the
    // key ran is in the log before it.
    static bool typeAndMark(const std::shared_ptr<Log>& log, const std::string& key) {
        // Counted before typing, so a "mark" already in the log cannot end the wait: with one
        // present, the wait needs a second.
        const auto marks = std::count(log->begin(), log->end(), "mark");
        if (!nvk::test::xdotool({"key", "--clearmodifiers", "--delay", "30", key, "ctrl+m"})) return false;
        return ui::runMainLoopUntil([&] { return std::count(log->begin(), log->end(), "mark") > marks; }, 10);
    }
    // A member, so that the window manager lasts beyond SetUp for the whole test body.
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
};

TEST_F(LayerKeysWindowTests, ReturnAndEscapeActInTheLayerThatHoldsTheKeyboard) {
    struct Row {
        const char* name;
        Sheet sheet;
        bool sheetActionsEnabled;
        const char* focus;  // nullptr: nowhere
        // Entries expected ahead of "mark", in order; an empty list means that the key ran no
        // logged action.
        Log afterReturn;
        Log afterEscape;
    };
    // The first row has an enabled Send in the sheet, yet Return must log "submit" because focus
    // is in the form. In the second, focus is on Attach and the sheet's actions are disabled: both
    // lists are empty, so neither key may fall through to Submit or Discard.
    const std::vector<Row> rows{
        {"focus on the form's default under an enabled sheet default", Sheet::bottom, true, "submit", {"submit"}, {"discard"}},
        {"focus in a sheet whose default and cancel are disabled", Sheet::bottom, false, "attach", {}, {}},
        {"focus nowhere: the front layer's actions", Sheet::bottom, true, nullptr, {"send"}, {"close"}},
        {"a modal sheet over the form", Sheet::modal, true, nullptr, {"send"}, {"hidden"}},
        {"a modal sheet whose default is disabled", Sheet::modal, false, nullptr, {}, {"hidden"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto log = std::make_shared<Log>();
        auto host = show(ui::View(OrderScreen{log, r.sheet, r.sheetActionsEnabled}));
        ASSERT_TRUE(host);
        if (r.sheet == Sheet::modal) {
            // Typing before the modal layer is in place could test the form alone.
            ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->graph().hasModalAccessibilityElement(); }, 10));
        }
        if (r.focus) {
            ASSERT_TRUE(tabTo(*host, r.focus));
            ASSERT_TRUE(host->graph().showsFocusRing());
        }
        ASSERT_TRUE(typeAndMark(log, "Return"));
        // Drops the closing "mark", so {"send", "mark"} becomes {"send"}. The log cannot be empty
        // here, because typeAndMark succeeded.
        Log ran(log->begin(), log->end() - 1);
        EXPECT_EQ(ran, r.afterReturn) << "Return";
        // Emptied in place, since the buttons' closures share this very object; Escape's entries
        // then start from nothing.
        log->clear();
        ASSERT_TRUE(typeAndMark(log, "Escape"));
        ran.assign(log->begin(), log->end() - 1);
        EXPECT_EQ(ran, r.afterEscape) << "Escape";
        host->close();
        // The condition is never true, so the loop runs for the full interval and can process the
        // close before the next row opens its window.
        ui::runMainLoopUntil([] { return false; }, 0.05);
    }
}

}  // namespace layer_keys_window_tests
