// Presentations in real windows under a window manager (openbox, started
// here when none runs): a sheet is a modal window transient for its
// parent; closing it as the window manager does reports onDismiss once and
// clears the item; the program's close reports once too. Screenshots go to
// the build folder.

#include <gtest/gtest.h>

#include "nvk/test/PresentedHost.h"
#include "nvk/test/TestWindowManager.h"

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ActionReferences.h"
#include "nvk/FloatingPopover.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/PresentationModifier.h"
#include "nvk/PresentationQueue.h"
#include "nvk/SheetModifiers.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

// Drives sheets, popovers, modal and independent windows and header bar toolbars through a live
// GTK main loop and checks the resulting widgets. Small view structs publish their state as a
// binding through a shared holder. A presentation test waits until the first frame is drawn and
// that binding exists, sets a value to present it, then closes it through GTK or by clearing the
// value. Changes take effect while the main loop turns, so steps are separated by bounded waits.
// Dismissal counts and logs are usually read again after extra loop time, so that a late duplicate
// report would show up.
extern char** environ;

namespace presentation_window_tests {

namespace ui = nvk::ui;

// Runs a program found through PATH and blocks until it ends. True means that it started, exited
// normally and returned 0; a failed spawn, a death by signal or a failed waitpid all give false.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which is taken by value so that they are
    // writable and stay alive until the child has been waited for. The array must end with a null
    // pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Captures the root window, so the picture holds the whole display with the window manager's
// frames. The result of run is dropped: a missing import program or a failed capture does not fail
// a test.
void screenshot(const std::string& name) {
    // The condition is never true, so this turns the main loop for the full 0.3 seconds. The same
    // idiom serves below wherever a test must let time pass while events are still handled.
    ui::runMainLoopUntil([] { return false; }, 0.3);  // the window manager paints its frames
    run({"import", "-window", "root", std::string(NVK_SCREENSHOT_DIR) + "/" + name});
}

// The presented item. Identity and equality both rest on number alone, so two Things with the same
// number are the same item.
struct Thing {
    int number = 0;
    int id() const { return number; }
    friend bool operator==(const Thing&, const Thing&) = default;
};

// Shared between a test and the view it shows. item stays empty until the view's body has run
// once, which is why tests wait for it before calling set; dismissed counts the calls of the
// dismissal callback.
struct Probe {
    std::optional<ui::Binding<std::optional<Thing>>> item;
    int dismissed = 0;
};

struct Screen {
    std::shared_ptr<Probe> probe;
    ui::View body(ui::ViewContext& ctx) const {
        // The state starts as nullopt, so nothing is presented until a test sets a Thing through
        // the binding published on the next line.
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        // The callback captures its own shared pointer instead of this, so the Probe it counts
        // into outlives this Screen value if need be.
        auto p = probe;
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{320, 200}, nvk::SizeConstraints::Constraint{320, 200}};
        // The huge maximum lets the frame take whatever the window offers, so the background fills
        // the window instead of hugging the text.
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::background(ui::Color::rgb(0.2, 0.3, 0.6)) |
               nvk::presentation(item.binding(), nvk::PresentationStyle::Sheet{size}, [p] { ++p->dismissed; },
                                 [](const Thing& t) {
                                     return ui::Text("Sheet " + std::to_string(t.number)) |
                                            ui::background(ui::Color::rgb(0.9, 0.8, 0.3));
                                 });
    }
};

// A small button-sized anchor at the window's centre with a popover.
struct PopoverScreen {
    std::shared_ptr<Probe> probe;
    bool floating = false;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        // Copied to a local so that the content closure holds the value and does not reach back
        // into this view through this.
        const bool f = floating;
        // The order of modifiers matters: the presentation is attached to the padded text before
        // the window-filling frame is added below. Attached after the frame, the popover would
        // point at the bottom of the whole window instead of at the small anchor.
        auto anchor = ui::Text("Anchor") | ui::padding(8) | ui::background(ui::Color::rgb(0.8, 0.8, 0.8)) |
                      nvk::presentation(item.binding(), nvk::PresentationStyle::Popover{ui::UnitPoint::bottom(), ui::Edge::bottom},
                                        [p] { ++p->dismissed; },
                                        [f](const Thing& t) {
                                            ui::View v = ui::Text("Popover " + std::to_string(t.number)) | ui::padding(16);
                                            // Applied inside the popover's content, not on the
                                            // anchor: the content itself asks for the look of the
                                            // popover that holds it.
                                            if (f) v = std::move(v) | nvk::floatingPopover(false);
                                            return v;
                                        });
        return std::move(anchor) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::background(ui::Color::rgb(0.2, 0.3, 0.6));
    }
};

// The style is handed in by the test, so this one view serves both the modal and the independent
// windows, and only the style differs between those tests.
struct WindowScreen {
    std::shared_ptr<Probe> probe;
    nvk::PresentationStyle style;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::background(ui::Color::rgb(0.2, 0.3, 0.6)) |
               nvk::presentation(item.binding(), style, [p] { ++p->dismissed; }, [](const Thing& t) {
                   return ui::Text("Window " + std::to_string(t.number)) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                          ui::background(ui::Color::rgb(0.9, 0.8, 0.3));
               });
    }
};

// Two views of one queue, each in a modal window of its own modifier.
struct QueueScreen {
    std::shared_ptr<std::string> log;
    std::shared_ptr<std::optional<ui::Binding<nvk::PresentationQueue<char>>>> queue;
    // A raw pointer to a variable of the test, which must outlive the host. The test declares that
    // variable before the host, so it is destroyed after it.
    std::shared_ptr<nvk::DismissActionReference>* contentDismiss;
    ui::View body(ui::ViewContext& ctx) const {
        auto l = log;
        // The queue is built by a factory because it carries callbacks. Only the third one records
        // anything: it appends for example "D:A " for the value A, so the log shows both the order
        // and the number of dismissals.
        auto q = ctx.stateWith<nvk::PresentationQueue<char>>([l] {
            return nvk::PresentationQueue<char>([](char) {}, [](char) {},
                                                [l](char v) { *l += std::string("D:") + v + " "; });
        });
        *queue = q.binding();
        auto d = contentDismiss;
        // Makes the modifier for one value. Both calls below share the same queue binding and
        // differ only in the value they answer to and the window title, "Queued A" or "Queued B".
        auto one = [q, d](char v) {
            nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{280, 160}, nvk::SizeConstraints::Constraint{280, 160}};
            return nvk::presentationQueue(nvk::PresentationStyle::ModalWindow{{std::string("Queued ") + v}, size}, q.binding(),
                                          v, nullptr, [d, v] {
                                              // A view type of its own is needed here because the
                                              // dismiss reference is obtained from a ViewContext,
                                              // which the content gets only in its body. Both
                                              // contents write to the same place, so it holds the
                                              // reference of whichever body ran last.
                                              struct Content {
                                                  std::shared_ptr<nvk::DismissActionReference>* dismiss;
                                                  char v;
                                                  ui::View body(ui::ViewContext& c) const {
                                                      *dismiss = nvk::dismissActionReference(c);
                                                      return ui::Text(std::string("View ") + v);
                                                  }
                                              };
                                              return ui::View(Content{d, v});
                                          });
        };
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) | one('A') | one('B');
    }
};

// A sheet that asks for a resting height, the radius and a background.
struct LookScreen {
    std::shared_ptr<Probe> probe;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        // The dismissal callback is null, so a test using this view cannot count reports and has
        // to watch the list of open hosts instead.
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               nvk::presentation(item.binding(), nvk::PresentationStyle::Sheet{}, nullptr, [](const Thing&) {
                   // The content is only 80 high while the first detent is 150. A drawing area 150
                   // high therefore shows that the detent, not the content, decided the height.
                   return ui::Text("Sheet with detents") | ui::frame(260, 80) |
                          ui::presentationDetents({ui::PresentationDetent::height(150), ui::PresentationDetent::large()}) |
                          nvk::sheetCornerRadiusBeforeGlass() | nvk::sheetBackgroundBeforeGlass(ui::Color::rgb(0.9, 0.5, 0.2));
               });
    }
};

// The open window model titled so, and its GTK host.
std::shared_ptr<ui::GtkHost> hostOfWindowTitled(const std::string& title) {
    for (const auto& w : nvk::NSApplication::shared()->windows()) {
        if (w->title() == title) return std::dynamic_pointer_cast<ui::GtkHost>(w->backend());
    }
    return nullptr;
}

class PresentationWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running. The display is
        // checked first because the window manager started next needs one.
        if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
        // Held by the fixture, so it stays until after the test body's locals are destroyed. Hosts
        // and windows therefore go while the window manager is still held.
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        // The popover test's expected coordinates depend on this size: half of 480 is the 240 at
        // which the anchor's centre must lie.
        options.size = {480, 320};
        options.title = "Presenting window";
        options.colorScheme = ui::ColorScheme::light;
        options.resizability = nvk::WindowResizability::automatic;
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
};

// Exercises the close that comes from outside the program. The binding is not touched by the test
// after the sheet opens, so an empty item at the end shows that the presentation cleared it.
TEST_F(PresentationWindowTests, SheetIsAModalWindowAndAUserCloseIsReportedOnce) {
    auto host = ui::GtkHost::make(ui::View(Screen{probe}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));

    probe->item->set(Thing{1});
    // Waits for a sheet that is both drawn and mapped; the relations to the parent window and the
    // screenshot are checked only after that.
    const auto sheet = nvk::test::presentedHost(
        *host, [](ui::GtkHost& s) { return s.framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(s.window())); });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(gtk_window_get_transient_for(sheet->window()), host->window());
    EXPECT_TRUE(gtk_window_get_modal(sheet->window()));
    screenshot("presentation-sheet.png");

    // The close the window manager asks for (its close button, Alt-F4).
    gtk_window_close(sheet->window());
    // Both effects are awaited together, so the test does not depend on whether the report or the
    // clearing of the item comes first.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0 && !probe->item->get(); }, 20));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(sheet->window())));
    // Nothing more arrives: no second report, no fallback after 3 seconds.
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_TRUE(host->presentations().openHosts().empty());
    screenshot("presentation-sheet-closed.png");
}

// The opposite direction: the test clears the item itself and expects the window to follow. It
// waits only until the sheet is listed as open, not until it is drawn, so the close may come early
// in the sheet's life.
TEST_F(PresentationWindowTests, ProgrammaticCloseClosesTheSheetAndReportsOnce) {
    auto host = ui::GtkHost::make(ui::View(Screen{probe}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{2});
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->presentations().openHosts().size() == 1; }, 20));
    // Taken out of the list before closing, so that the window can still be asked for its
    // visibility once the presentation has dropped it.
    auto sheet = host->presentations().openHosts().front();
    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(sheet->window())));
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
}

TEST_F(PresentationWindowTests, PopoverPointsAtItsAnchorAndClosesOnEscapeReportingOnce) {
    auto host = ui::GtkHost::make(ui::View(PopoverScreen{probe, false}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{3});
    GtkWidget* popover = nullptr;
    std::shared_ptr<ui::GtkHost> content;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto open = host->presentations().openPopovers();
            // The comma joins two assignments under one if, so content is set whenever popover is.
            // That makes the test of popover below enough to guard the use of content.
            if (open.size() == 1) popover = open.front(), content = host->presentations().openPopoverHosts().front();
            return popover && gtk_widget_get_mapped(popover) && content->framesDrawn() > 0;
        },
        20));
    EXPECT_TRUE(host->presentations().openHosts().empty()) << "a popover is no window";
    // The popover is a child of the host's drawing area, which is why its pointing rectangle can
    // be compared with positions in the content.
    EXPECT_EQ(gtk_widget_get_parent(popover), host->drawingArea());
    EXPECT_TRUE(gtk_popover_get_has_arrow(GTK_POPOVER(popover)));
    EXPECT_EQ(gtk_popover_get_position(GTK_POPOVER(popover)), GTK_POS_BOTTOM);
    GdkRectangle to{};
    // GTK returns true here only if a rectangle was set explicitly, so this also rules out a
    // popover that merely points at its whole parent.
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &to));
    // The anchor's bottom centre, in the drawing area's points.
    EXPECT_NEAR(to.x, 240, 1);
    // The anchor is centred at 160, half of 320, and its bottom lies half its height lower. With
    // 16 points of padding in its height, a text 20 high would put the bottom at 160 + 18 = 178;
    // the range leaves room for other fonts.
    EXPECT_GT(to.y, 160);
    EXPECT_LT(to.y, 200);
    screenshot("presentation-popover.png");

    // What a click outside or Escape does.
    gtk_popover_popdown(GTK_POPOVER(popover));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0 && !probe->item->get(); }, 20));
    ui::runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_TRUE(host->presentations().openPopovers().empty());
}

// Presents the same anchor with content that asks for the floating look, then closes it from the
// program.
TEST_F(PresentationWindowTests, FloatingPopoverHidesTheArrowAndStopsAnimating) {
    auto host = ui::GtkHost::make(ui::View(PopoverScreen{probe, true}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{4});
    GtkWidget* popover = nullptr;
    // The missing arrow is part of the wait, since the request comes from the content and need not
    // have reached the popover when it is first mapped. The popover is looked up afresh on each
    // turn.
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto open = host->presentations().openPopovers();
            popover = open.empty() ? nullptr : open.front();
            return popover && gtk_widget_get_mapped(popover) && !gtk_popover_get_has_arrow(GTK_POPOVER(popover));
        },
        20));
    // The content's environment holds only a weak reference to its window model. lock gives a
    // strong one for the checks below, or null if the model has gone.
    auto model = host->presentations().openPopoverHosts().front()->graph().environment().get<ui::HostingWindowKey>().lock();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->animationBehavior(), nvk::NSWindowAnimationBehavior::none);
    screenshot("presentation-floating-popover.png");

    // The program's close, then the presenting window goes with nothing
    // left open.
    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_TRUE(host->presentations().openPopovers().empty());
}

TEST_F(PresentationWindowTests, PresentingWindowGoingTakesItsPopoverWithoutAReport) {
    auto host = ui::GtkHost::make(ui::View(PopoverScreen{probe, false}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{5});
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->presentations().openPopovers().size() == 1; }, 20));
    // Takes shared ownership of the presentations object, so that its list can still be read after
    // the host is released on the next line.
    auto presentations = host->presentations().shared_from_this();
    host.reset();
    ui::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_TRUE(presentations->openPopovers().empty());
}

// The presenting host is attached to a window model and brought forward through it, where the
// sheet tests show the host directly. The modal window is then found by title among the
// application's windows.
TEST_F(PresentationWindowTests, ModalWindowIsDecoratedModalForItsParentAndAUserCloseReportsOnce) {
    nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{300, 180}, nvk::SizeConstraints::Constraint{300, 180}};
    auto style = nvk::PresentationStyle::ModalWindow{{"Modal details"}, size};
    auto host = ui::GtkHost::make(ui::View(WindowScreen{probe, style}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{6});
    std::shared_ptr<ui::GtkHost> modal;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            // Looked up again on each turn, because the window may not exist yet. The strong
            // reference kept in modal lets the test go on using the host once found.
            modal = hostOfWindowTitled("Modal details");
            return modal && modal->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(modal->window()));
        },
        20));
    EXPECT_EQ(gtk_window_get_transient_for(modal->window()), host->window());
    EXPECT_TRUE(gtk_window_get_modal(modal->window()));
    EXPECT_TRUE(gtk_window_get_decorated(modal->window()));
    EXPECT_STREQ(gtk_window_get_title(modal->window()), "Modal details");
    screenshot("presentation-modal-window.png");

    gtk_window_close(modal->window());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0 && !probe->item->get(); }, 20));
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
    // The closed window must also have left the application's list of windows, not just be hidden.
    EXPECT_FALSE(hostOfWindowTitled("Modal details"));
}

// Follows two values through one queue. The log goes from empty to "D:A " when the user closes A,
// and to "D:A D:B " when B's own content dismisses it.
TEST_F(PresentationWindowTests, QueuedModalWindowsShowOneAtATimeEachReportedOnce) {
    auto log = std::make_shared<std::string>();
    auto queue = std::make_shared<std::optional<ui::Binding<nvk::PresentationQueue<char>>>>();
    std::shared_ptr<nvk::DismissActionReference> contentDismiss;
    auto host = ui::GtkHost::make(ui::View(QueueScreen{log, queue, &contentDismiss}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && *queue; }, 20));
    // This is a copy of the queue. Both values are added to it before it is set back, so the view
    // sees one update with A ahead of B rather than two separate ones.
    auto q = (*queue)->get();
    q.enqueue('A');
    q.enqueue('B');
    (*queue)->set(q);
    // Gives the host only once it is drawn and mapped, otherwise null. Checks that a window must
    // not exist use hostOfWindowTitled directly, since a window still being opened would be missed
    // here.
    auto mapped = [](const char* title) {
        auto h = hostOfWindowTitled(title);
        return h && h->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(h->window())) ? h : nullptr;
    };
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return mapped("Queued A") != nullptr; }, 20));
    EXPECT_FALSE(hostOfWindowTitled("Queued B")) << "one view at a time";
    auto first = mapped("Queued A");
    EXPECT_EQ(gtk_window_get_transient_for(first->window()), host->window());
    screenshot("presentation-queued-modal-a.png");

    // The user closes A: reported at once, B opens, modal for the same parent.
    gtk_window_close(first->window());
    // Read with no turn of the main loop in between, so A must be reported from within
    // gtk_window_close itself and not by a later event.
    EXPECT_EQ(*log, "D:A ");
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return mapped("Queued B") != nullptr; }, 20));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(first->window())));
    EXPECT_EQ(gtk_window_get_transient_for(mapped("Queued B")->window()), host->window());
    screenshot("presentation-queued-modal-b.png");

    // B's content closes itself.
    ASSERT_TRUE(contentDismiss);
    (*contentDismiss)();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *log == "D:A D:B "; }, 20));
    EXPECT_FALSE(hostOfWindowTitled("Queued B"));
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(*log, "D:A D:B ");
    // After both dismissals the queue must hold nothing and show nothing, which its state
    // expresses as the Idle alternative.
    EXPECT_TRUE(std::holds_alternative<nvk::PresentationQueue<char>::Idle>((*queue)->get().state()));
}

// Closes the parent rather than the modal window, and expects the modal window to go with it, the
// item to be cleared and the dismissal to be reported once.
TEST_F(PresentationWindowTests, PresentingWindowClosedMidPresentationTakesItsModalWindowReportingOnce) {
    nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{300, 180}, nvk::SizeConstraints::Constraint{300, 180}};
    auto host = ui::GtkHost::make(ui::View(WindowScreen{probe, nvk::PresentationStyle::ModalWindow{{"Orphan"}, size}}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{9});
    std::shared_ptr<ui::GtkHost> modal;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            modal = hostOfWindowTitled("Orphan");
            return modal && gtk_widget_get_mapped(GTK_WIDGET(modal->window()));
        },
        20));
    // The window manager closes the presenting window.
    gtk_window_close(host->window());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return model->isClosed(); }, 20));
    // An expectation rather than an assertion, so the report count and the item are still checked
    // if the modal window stays visible for the 5 seconds.
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(modal->window())); }, 5))
        << "a modal window outlived the window it is modal for";
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_FALSE(probe->item->get());
}

// Covers a close during opening, then makes sure that the same presentation can open and close
// again afterwards.
TEST_F(PresentationWindowTests, ModalWindowClosedByTheProgramAsItAppearsReportsOnceAndOpensAgain) {
    nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{300, 180}, nvk::SizeConstraints::Constraint{300, 180}};
    auto host = ui::GtkHost::make(ui::View(WindowScreen{probe, nvk::PresentationStyle::ModalWindow{{"Brief"}, size}}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{10});
    std::shared_ptr<ui::GtkHost> first;
    // Stops as soon as a window with the title is listed, without waiting for it to be mapped or
    // drawn. Waiting longer would lose the early close that this test is about.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return (first = hostOfWindowTitled("Brief")) != nullptr; }, 20));
    // Gone again while the window is still on its way to the screen.
    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(first->window())));

    probe->item->set(Thing{11});
    std::shared_ptr<ui::GtkHost> second;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            second = hostOfWindowTitled("Brief");
            // Both windows have the same title, so the new one is told apart by its host. The
            // first host is still held, so its address cannot be reused and the comparison is
            // reliable.
            return second && second != first && gtk_widget_get_mapped(GTK_WIDGET(second->window()));
        },
        20));
    gtk_window_close(second->window());
    // The count covers both rounds: one report from the program's close and one from this user
    // close.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed == 2 && !probe->item->get(); }, 20));
}

// Contrasts with the modal windows above: no transient parent and not modal, but with a header bar
// as its title bar. It is closed by clearing the item.
TEST_F(PresentationWindowTests, IndependentWindowShowsItsToolbarAndClosesOnceByProgram) {
    nvk::IndependentModalWindowPresentationOptions o;
    o.windowTitle = "Independent";
    o.initialSize = ui::Size{360, 240};
    o.addToolbar = true;
    auto style = nvk::PresentationStyle::IndependentModalWindow{o, std::nullopt};
    auto host = ui::GtkHost::make(ui::View(WindowScreen{probe, style}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{7});
    std::shared_ptr<ui::GtkHost> window;
    // On a busy machine the first frame can come before the window manager's
    // configure has given the window its asked-for size.
    ui::runMainLoopUntil(
        [&] {
            window = hostOfWindowTitled("Independent");
            return window && window->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(window->window())) &&
                   gtk_widget_get_width(window->drawingArea()) == 360;
        },
        20);
    ASSERT_TRUE(window && window->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(window->window())));
    EXPECT_EQ(gtk_window_get_transient_for(window->window()), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(window->window()));
    ASSERT_TRUE(window->headerBar());
    EXPECT_EQ(gtk_window_get_titlebar(window->window()), window->headerBar());
    EXPECT_TRUE(gtk_widget_get_mapped(window->headerBar()));
    EXPECT_EQ(gtk_widget_get_width(window->drawingArea()), 360);
    screenshot("presentation-independent-window.png");

    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->window())));
    ui::runMainLoopUntil([] { return false; }, 3.5);
    EXPECT_EQ(probe->dismissed, 1);
}

// Checks how the sheet's requests arrive at its host: the height from the detent, the radius both
// as a value and as a style class on the window, and the background colour.
TEST_F(PresentationWindowTests, SheetRestsAtItsDetentWithTheRadiusAndBackgroundItAsks) {
    auto host = ui::GtkHost::make(ui::View(LookScreen{probe}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{8});
    // The wait itself is the height check: no sheet is accepted until its drawing area is exactly
    // 150 high, so a wrong height ends at the assertion below.
    const auto sheet = nvk::test::presentedHost(
        *host, [](ui::GtkHost& s) { return s.framesDrawn() > 0 && gtk_widget_get_height(s.drawingArea()) == 150; });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->cornerRadius(), 28);
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(sheet->window()), "nvk-radius-28"));
    ASSERT_TRUE(sheet->background());
    EXPECT_EQ(*sheet->background(), ui::Color::rgb(0.9, 0.5, 0.2));
    screenshot("presentation-sheet-detent.png");
    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->presentations().openHosts().empty(); }, 20));
}

TEST_F(PresentationWindowTests, ToolbarItemsShowInTheHeaderBarByPlacement) {
    using P = ui::ToolbarItemPlacement;
    auto chip = [](const char* text) { return ui::Text(text) | ui::padding(6) | ui::background(ui::Color::rgb(0.8, 0.85, 0.95)); };
    ui::View content = ui::Text("Content") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                       ui::toolbarItem("back", P::navigation, chip("Back")) |
                       ui::toolbarItem("title", P::principal, chip("Principal")) |
                       ui::toolbarItem("share", P::primaryAction, chip("Share")) |
                       ui::toolbarItem("info", P::automatic, chip("Info")) |
                       ui::toolbarItem("done", P::confirmationAction, chip("Done"));
    auto host = ui::GtkHost::make(content, options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            // All five items must have a host and a drawn frame first, because positions read
            // before layout would say nothing about the order.
            if (host->framesDrawn() == 0 || host->toolbarItemHosts().size() != 5) return false;
            for (const auto& item : host->toolbarItemHosts())
                if (item->framesDrawn() == 0) return false;
            return true;
        },
        20));
    ASSERT_TRUE(host->headerBar());
    EXPECT_EQ(gtk_window_get_titlebar(host->window()), host->headerBar());
    // Left to right: the leading items, the title, the trailing items in
    // the order given.
    std::vector<double> x;
    // Collects the left edge of each item in window coordinates. The indices follow the order of
    // declaration: 0 back, 1 title, 2 share, 3 info, 4 done. The expected order on screen is
    // therefore 0, 2, 1, 3, 4.
    for (const auto& item : host->toolbarItemHosts()) {
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), out;
        // The conversion fails if the two widgets share no ancestor, so this also shows that the
        // item really sits inside the window.
        ASSERT_TRUE(gtk_widget_compute_point(item->drawingArea(), GTK_WIDGET(host->window()), &origin, &out));
        x.push_back(out.x);
    }
    EXPECT_LT(x[0], x[2]) << "navigation, then the primary action";
    EXPECT_LT(x[2], x[1]) << "leading items before the title";
    EXPECT_LT(x[1], x[3]) << "the title before trailing items";
    EXPECT_LT(x[3], x[4]) << "trailing items in the order given";
    screenshot("presentation-toolbar.png");
}

// The header bar leaves the window while the content hides the window
// toolbar, and comes back with its items when the content shows it again.
struct HidingToolbar {
    // Filled in by the body, which gives the test a way to change the view's private state from
    // outside. It is empty until the first body has run.
    std::shared_ptr<std::function<void(bool)>> setHidden;
    ui::View body(ui::ViewContext& ctx) const {
        // Starts hidden, so the window first appears without a title bar and the test sees the bar
        // being added later.
        auto hidden = ctx.state(true);
        *setHidden = [hidden](bool h) { hidden.set(h); };
        return ui::Text("Content") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::toolbarItem("done", ui::ToolbarItemPlacement::confirmationAction, ui::Text("Done") | ui::padding(6)) |
               ui::toolbarVisibility(*hidden ? ui::Visibility::hidden : ui::Visibility::visible,
                                     {ui::ToolbarPlacement::windowToolbar});
    }
};

TEST_F(PresentationWindowTests, ContentHidesAndShowsTheWindowToolbar) {
    auto setHidden = std::make_shared<std::function<void(bool)>>();
    auto host = ui::GtkHost::make(ui::View(HidingToolbar{setHidden}), options);
    host->show(true);
    // The item already has a host while the toolbar is hidden, but no frame is required of it yet.
    // Its frame is awaited further down, after the bar has been put into the window.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && host->toolbarItemHosts().size() == 1; }, 20));
    EXPECT_EQ(gtk_window_get_titlebar(host->window()), nullptr);
    (*setHidden)(false);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_get_titlebar(host->window()) != nullptr; }, 20));
    EXPECT_EQ(gtk_window_get_titlebar(host->window()), host->headerBar());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->toolbarItemHosts().front()->framesDrawn() > 0; }, 20));
    screenshot("presentation-toolbar-shown-again.png");
}

}  // namespace presentation_window_tests
