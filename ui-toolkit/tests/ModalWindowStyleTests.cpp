// The presentation modifier's modal-window style runs through the
// modal-window bridge: queued views show one window at a time, a user's
// close is reported at once, the program's from the next main-executor
// job, each once, and a late report ends only the window it came from.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ActionReferences.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/PresentationModifier.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace modal_window_style_tests {

namespace ui = nvk::ui;
using nvk::NSWindow;
using Queue = nvk::PresentationQueue<char>;

// What the screens write and the tests read: a running text of callbacks in the order they came,
// and the dismiss reference of the content built last.
struct Log {
    // Apart: the queue's callbacks write the text, and the content's
    // dismiss reference reaches the queue.
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    // The outer pointer is a slot that stays the same, and the content replaces the inner one each
    // time its body runs. A test that goes through the slot gets the latest reference.
    std::shared_ptr<std::shared_ptr<nvk::DismissActionReference>> contentDismiss =
        std::make_shared<std::shared_ptr<nvk::DismissActionReference>>();
};

// Content of a presented window. Its name serves as the label by which shows() finds it, and its
// body publishes the reference that closes it from inside.
struct Content {
    std::shared_ptr<std::shared_ptr<nvk::DismissActionReference>> dismiss;
    std::string name;
    ui::View body(ui::ViewContext& ctx) const {
        *dismiss = nvk::dismissActionReference(ctx);
        return ui::Text(name);
    }
    // Compares the address of the slot and not the reference in it, so storing a new reference
    // does not make two equal contents differ.
    bool operator==(const Content& o) const { return name == o.name && dismiss == o.dismiss; }
};

// Two views of one queue, each by a modifier of its own, both in modal windows.
struct QueueScreen {
    std::shared_ptr<Log> log;
    std::shared_ptr<std::optional<ui::Binding<Queue>>> queue;
    ui::View body(ui::ViewContext& ctx) const {
        auto l = log->text;
        // The callbacks capture the text alone. Capturing the whole Log would make a cycle, since
        // the dismiss reference it holds leads back to the queue.
        auto q = ctx.stateWith<Queue>([l] {
            return Queue([l](char v) { *l += std::string("E:") + v + " "; },
                         [l](char v) { *l += std::string("P:") + v + " "; },
                         [l](char v) { *l += std::string("D:") + v + " "; });
        });
        *queue = q.binding();
        // Builds the modifier for one view of the queue. Both calls share the queue's binding and
        // differ in the character, so each has its own title and content, and both append the same
        // "done ".
        auto one = [l, q, d = log->contentDismiss](char v) {
            return nvk::presentationQueue(nvk::PresentationStyle::ModalWindow{{std::string("Window ") + v},
                                                                              nvk::PresentationStyle::defaultSize()},
                                          q.binding(), v, [l] { *l += "done "; },
                                          [d, v] { return ui::View(Content{d, std::string(1, v)}); });
        };
        return ui::Rectangle().fill(ui::Color::white) | one('A') | one('B');
    }
};

struct Thing {
    int number = 0;
    // The identity is the number, so Thing{1} and Thing{2} are different items and not two
    // versions of one.
    int id() const { return number; }
    friend bool operator==(const Thing&, const Thing&) = default;
};

// Presents from an optional item instead of a queue. Setting the published binding opens the
// window and clearing it closes the window, without any queue callbacks in the text.
struct ItemScreen {
    std::shared_ptr<Log> log;
    std::shared_ptr<std::optional<ui::Binding<std::optional<Thing>>>> item;
    ui::View body(ui::ViewContext& ctx) const {
        auto state = ctx.state(std::optional<Thing>());
        *item = state.binding();
        auto l = log->text;
        return ui::Rectangle().fill(ui::Color::white) |
               nvk::presentation(state.binding(), nvk::PresentationStyle::ModalWindow{{"Item"}, std::nullopt},
                                 [l] { *l += "done "; },
                                 [d = log->contentDismiss](const Thing& t) { return ui::View(Content{d, std::to_string(t.number)}); });
    }
};

// Hosts a screen headless and catches each window it asks to show. Tests change state through a
// published binding, call host->update() to let windows open or close, and run the executor for
// reports that come later.
class ModalWindowStyleTests : public ::testing::Test {
protected:
    nvk::MainExecutor& main = nvk::MainExecutor::shared();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Put in the environment as the window the screen lives in, so a test can check which window a
    // presented one is modal for.
    std::shared_ptr<NSWindow> hostWindow = NSWindow::make();
    // Pairs of a window and the window it is modal for. Entries stay after a window closes, so the
    // size counts all windows shown during the test.
    std::vector<std::pair<std::shared_ptr<NSWindow>, std::shared_ptr<NSWindow>>> shown;
    std::unique_ptr<ui::HeadlessHost> host;

    void SetUp() override { main.useVirtualClock(); }
    // The host goes first, so its views are gone before the remaining timers and jobs run on the
    // virtual clock. The real clock returns only after that, and windows still listed are closed
    // last.
    void TearDown() override {
        host.reset();
        main.advance(nvk::Duration::seconds(10));
        main.useRealClock();
        for (auto& w : nvk::NSApplication::shared()->windows()) w->close();
    }
    void make(ui::View screen) {
        ui::HeadlessHost::Options o;
        o.size = {400, 300};
        // The showing callback captures the fixture, which is sound because TearDown destroys the
        // host while the fixture still exists.
        host = std::make_unique<ui::HeadlessHost>(
            std::move(screen) | ui::environment<ui::HostingWindowKey>(hostWindow) |
                ui::environment<ui::WindowShowingKey>([this](const std::shared_ptr<NSWindow>& w,
                                                             const std::shared_ptr<NSWindow>& modalFor) {
                    shown.emplace_back(w, modalFor);
                }),
            o);
    }
    // Windows shown and still open.
    std::vector<std::shared_ptr<NSWindow>> open() const {
        std::vector<std::shared_ptr<NSWindow>> out;
        for (const auto& [w, parent] : shown)
            if (!w->isClosed()) out.push_back(w);
        return out;
    }
    // Tells whether a window's content has an element with this label. A content view of another
    // kind counts as not showing it.
    static bool shows(const std::shared_ptr<NSWindow>& w, const std::string& text) {
        auto hosting = std::dynamic_pointer_cast<ui::NSHostingView>(w->contentView());
        if (!hosting) return false;
        // Brings the window's own graph up to date and lays it out at the window's size, as the
        // headless host only updates the graph of the presenting screen.
        hosting->graph().update();
        hosting->graph().layout(w->frame().size);
        for (const auto& e : hosting->graph().accessibilityElements())
            if (e.label == text) return true;
        return false;
    }
};

TEST_F(ModalWindowStyleTests, QueuedViewsShowOneWindowAtATimeEachDismissalReportedOnce) {
    auto queue = std::make_shared<std::optional<ui::Binding<Queue>>>();
    make(ui::View(QueueScreen{log, queue}));
    // Edits a copy of the queue and writes it back once, so the changes made in one op reach the
    // views together in a single update.
    auto change = [&](auto op) {
        Queue q = (*queue)->get();
        op(q);
        (*queue)->set(std::move(q));
        host->update();
    };
    // A finds the queue empty and is presented straight away, which writes "P:A ". B has to wait
    // behind it and writes "E:B ".
    change([](Queue& q) {
        q.enqueue('A');
        q.enqueue('B');
    });
    ASSERT_EQ(open().size(), 1u);
    auto first = open()[0];
    EXPECT_EQ(shown[0].second, hostWindow) << "modal for the presenting view's window";
    EXPECT_EQ(first->title(), "Window A");
    EXPECT_TRUE(shows(first, "A"));
    // The default size: 700 wide, at least 660 tall.
    EXPECT_EQ(first->frame().size.width, 700);
    EXPECT_GE(first->frame().size.height, 660);

    // The user closes A: reported at once, and B follows in a window of its own.
    first->backendDidRequestClose();
    // Checked before any update: closing A writes "D:A ", the queue moves on with "P:B ", and A's
    // own callback adds "done " last.
    EXPECT_EQ(*log->text, "P:A E:B D:A P:B done ");
    // The queue already has B as its current view, but B's window opens only when the screen is
    // updated.
    host->update();
    ASSERT_EQ(open().size(), 1u);
    auto second = open()[0];
    EXPECT_NE(second, first);
    EXPECT_EQ(second->title(), "Window B");
    // B's content has run its body by now, so the slot that held A's dismiss reference holds B's.
    EXPECT_TRUE(shows(second, "B"));

    // B's content closes itself: the window goes in this update, the
    // report comes from the next main-executor job, once.
    (**log->contentDismiss)();
    host->update();
    // The window is closed while the text is unchanged, which separates the closing from its
    // report.
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(*log->text, "P:A E:B D:A P:B done ");
    main.runUntilIdle();
    EXPECT_EQ(*log->text, "P:A E:B D:A P:B done D:B done ");
    // Five more seconds and another update give a late timer or a second report the chance to show
    // up.
    main.advance(nvk::Duration::seconds(5));
    host->update();
    EXPECT_EQ(*log->text, "P:A E:B D:A P:B done D:B done ");
    EXPECT_TRUE(std::holds_alternative<Queue::Idle>((*queue)->get().state()));
    EXPECT_TRUE(open().empty());

    // Enqueued again later: a new window again.
    change([](Queue& q) { q.enqueue('A'); });
    ASSERT_EQ(open().size(), 1u);
    // A, B and A again make three entries: a closed window is not shown a second time.
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(ModalWindowStyleTests, AProgramsCloseReportedAfterTheNextItemShowsEndsOnlyItsOwnWindow) {
    auto item = std::make_shared<std::optional<ui::Binding<std::optional<Thing>>>>();
    make(ui::View(ItemScreen{log, item}));
    (*item)->set(Thing{1});
    host->update();
    ASSERT_EQ(open().size(), 1u);
    // Kept so that the test can still ask about window 1 after window 2 has taken its place.
    auto first = open()[0];
    // The program closes 1 and shows 2 before 1's report arrives.
    (*item)->set(std::nullopt);
    host->update();
    EXPECT_TRUE(first->isClosed());
    (*item)->set(Thing{2});
    host->update();
    ASSERT_EQ(open().size(), 1u);
    auto second = open()[0];
    EXPECT_TRUE(shows(second, "2"));
    // Window 1 is closed and 2 is open, yet the report for 1 is still waiting as a job on the
    // executor.
    EXPECT_EQ(*log->text, "");

    // The report for 1 arrives while the item is already 2. If it cleared the binding without
    // checking whose report it is, window 2 would close with it.
    main.runUntilIdle();
    host->update();
    EXPECT_EQ(*log->text, "done ") << "1 reported";
    EXPECT_FALSE(second->isClosed()) << "2 stays";
    EXPECT_EQ((*item)->get(), Thing{2});

    second->backendDidRequestClose();
    EXPECT_EQ(*log->text, "done done ");
    // A close by the user clears the item itself, so the next update has nothing left to present.
    EXPECT_FALSE((*item)->get());
    main.advance(nvk::Duration::seconds(5));
    host->update();
    EXPECT_EQ(*log->text, "done done ");
}

TEST_F(ModalWindowStyleTests, AGoneHostViewClosesItsWindowWithoutAReport) {
    auto item = std::make_shared<std::optional<ui::Binding<std::optional<Thing>>>>();
    make(ui::View(ItemScreen{log, item}));
    (*item)->set(Thing{3});
    host->update();
    ASSERT_EQ(open().size(), 1u);
    auto window = open()[0];
    // Destroys the presenting views while window 3 is open. The window must not outlive them, and
    // since neither the user nor the program dismissed the item, no "done " follows even after the
    // timers have run.
    host.reset();
    EXPECT_TRUE(window->isClosed());
    main.advance(nvk::Duration::seconds(5));
    EXPECT_EQ(*log->text, "");
}

}  // namespace modal_window_style_tests
