// The modal-window bridge on the AppKit stand-in: presented once the host
// view is in a window, closed by the user (onDismiss at once) or by the
// program (onDismiss once, after the update), content replaced in place.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/ModalWindowModifier.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/Text.h"

namespace nvk::modal_window_bridge_tests {

// Record shared by the test, the view and its callbacks. It is held by shared_ptr, so copies of
// the view all write to the same one.
struct Log {
    int dismissals = 0;
    // Set by onDismiss, as a queue shows its next view.
    std::optional<std::string> next;
    // One entry for each run of the content builder, so back() tells what was built last.
    std::vector<std::string> built;
    // Handle on the host view's state, empty until the body has run once. The fixture's set()
    // therefore needs make() before it.
    std::optional<ui::State<std::optional<std::string>>> item;
};

struct Host {
    std::shared_ptr<Log> log;
    std::optional<std::string> title;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<std::string>());
        // Hands the state out to the test, which can then change the item from outside the view.
        log->item = item;
        auto l = log;
        return ui::Text("host") | modalWindow<std::string>(item.binding(), {title},
                                                           [l] {
                                                               ++l->dismissals;
                                                               // The exchange empties next before the item is set,
                                                               // so one queued value opens one window and the
                                                               // following dismissal leaves the item alone.
                                                               if (l->next) l->item->set(std::exchange(l->next, std::nullopt));
                                                           },
                                                           [l](const std::string& s) {
                                                               l->built.push_back(s);
                                                               return ui::Text(s);
                                                           });
    }
};

// Drives the bridge by hand: make() builds the host view, putInWindow() gives it a window, and
// set() changes the item and lays out again. Jobs left on the main executor run when a test calls
// runUntilIdle(), which lets it look at the state before and after a deferred report.
class ModalWindowBridge : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<ui::NSHostingView> view;
    std::shared_ptr<NSWindow> window;
    void SetUp() override { main.useVirtualClock(); }
    // The executor and the application's window list are shared by the whole process. Jobs are
    // drained while the clock is still virtual, and leftover windows are closed because
    // presented() would find them in the next test.
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
        for (auto& w : NSApplication::shared()->windows()) w->close();
    }
    // Lays the view out without a window. That first pass runs the body and fills log->item.
    void make(std::optional<std::string> title = std::nullopt) {
        view = ui::NSHostingView::make(Host{log, title}, {0, 0, 200, 100});
        update();
    }
    void putInWindow() {
        // The new window is kept in the member so that presented() can tell it from the bridge's
        // own.
        window = NSWindow::make();
        window->setContentView(view);
        update();
    }
    // A layout pass is what makes the view take in changed state, so a test that changes the item
    // directly must call this itself.
    void update() { view->layout(); }
    void set(std::optional<std::string> value) {
        log->item->set(std::move(value));
        update();
    }
    // The window the bridge presented: any other than the host's.
    std::shared_ptr<NSWindow> presented() const {
        for (auto& w : NSApplication::shared()->windows())
            if (w != window && w->isVisible()) return w;
        return nullptr;
    }
};

TEST_F(ModalWindowBridge, WaitsForTheWindowThenTheUserCloseReportsOnceAtOnce) {
    make();
    set("first");
    EXPECT_EQ(presented(), nullptr) << "not in a window yet";
    putInWindow();
    auto shown = presented();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "") << "no title given";

    shown->close();
    // Neither a layout nor an executor job has run since close(), so the report came from within
    // the call.
    EXPECT_EQ(log->dismissals, 1) << "at once";
    EXPECT_FALSE(log->item->get().has_value());
    // The update now finds the item gone, which looks the same as a close by the program. It must
    // not lead to a second report.
    update();
    main.runUntilIdle();
    EXPECT_EQ(log->dismissals, 1);
    EXPECT_EQ(presented(), nullptr);

    // Presented again, with a new hosting controller.
    set("again");
    ASSERT_NE(presented(), nullptr);
    EXPECT_NE(presented(), shown);
}

TEST_F(ModalWindowBridge, TheProgramsCloseReportsOnceAfterTheUpdate) {
    make("Settings");
    putInWindow();
    set("first");
    auto shown = presented();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Settings");
    // Another item: the same window and title, the content built again.
    set("second");
    // Compares pointers: the window is the same object, and only its content was built anew.
    EXPECT_EQ(presented(), shown);
    EXPECT_EQ(shown->title(), "Settings");
    EXPECT_EQ(log->built.back(), "second");

    set(std::nullopt);
    EXPECT_EQ(presented(), nullptr) << "closed";
    // The window is already gone here, but the callback still waits as a job. Running it inside
    // the update would let it change state while views are being updated.
    EXPECT_EQ(log->dismissals, 0) << "not inside the update";
    main.runUntilIdle();
    EXPECT_EQ(log->dismissals, 1);
    // Another update and another drain show that the report is not repeated.
    update();
    main.runUntilIdle();
    EXPECT_EQ(log->dismissals, 1);
}

TEST_F(ModalWindowBridge, AnItemSetFromTheUsersCloseOpensANewWindow) {
    make();
    putInWindow();
    set("first");
    auto shown = presented();
    ASSERT_NE(shown, nullptr);
    // Read by the dismissal callback during close(), so the item goes from "first" to "second"
    // with no layout in between.
    log->next = "second";
    shown->close();
    EXPECT_EQ(log->dismissals, 1);
    update();
    auto again = presented();
    ASSERT_NE(again, nullptr) << "no update saw the item gone, yet the closed window's controller is not reused";
    EXPECT_NE(again, shown);
    EXPECT_EQ(log->built.back(), "second");
    // next was emptied by the first dismissal, so this close sets no further item and only raises
    // the count to 2.
    again->close();
    EXPECT_EQ(log->dismissals, 2);
}

TEST_F(ModalWindowBridge, AnItemGoneBeforeItWasShownReportsNothing) {
    make();
    set("never shown");
    set(std::nullopt);
    // The item was set and cleared while the view had no window. Entering one now must neither
    // open a stale window nor report a dismissal.
    putInWindow();
    main.runUntilIdle();
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(log->dismissals, 0);
}

}  // namespace nvk::modal_window_bridge_tests
