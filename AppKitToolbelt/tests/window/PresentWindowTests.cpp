// present(controller, mode) in real windows under a window manager, with
// the host made as a program makes it: both modes map a window that stays
// once the caller lets go of it, and while the modal one shows, a click on
// another window of the application reaches nothing (the click after it
// closes does). Skipped without an X display, xdotool or a window manager.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/ViewUtilities.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::present_window_tests {

std::shared_ptr<NSWindow> windowTitled(const std::string& title) {
    for (const auto& w : NSApplication::shared()->windows()) {
        if (w->title() == title) return w;
    }
    return nullptr;
}

std::shared_ptr<ui::GtkHost> mappedHostOf(const std::string& title) {
    auto window = windowTitled(title);
    auto host = window ? std::dynamic_pointer_cast<ui::GtkHost>(window->backend()) : nullptr;
    return host && host->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(host->window())) ? host : nullptr;
}

// A program's window: a model, a host attached to it, ordered front.
struct ProgramWindow {
    std::shared_ptr<NSWindow> model;
    std::shared_ptr<ui::GtkHost> host;
    std::shared_ptr<int> clicks = std::make_shared<int>(0);

    ProgramWindow(const std::string& title, Rect frame) {
        model = NSWindow::make();
        model->setTitle(title);
        ui::GtkHost::Options options;
        options.title = title;
        options.size = frame.size;
        options.fontFamily = "DejaVu Sans";
        options.resizability = WindowResizability::automatic;
        auto count = clicks;
        host = ui::GtkHost::make(ui::Rectangle().fill(ui::Color::gray) | ui::onTapGesture([count] { ++*count; }),
                                 options);
        host->attach(model);
        model->setFrame(frame, false);
        model->makeKeyAndOrderFront();
    }
    bool drawn() const { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }
    bool click() { return nvk::test::pointAt(host->drawingArea(), {40, 40}, {"click", "1"}); }
};

std::shared_ptr<NSViewController> hosted(const std::string& title) {
    auto controller = ui::NSHostingController::make(ui::Text(title) | ui::frame(220, 90));
    controller->setTitle(title);
    return controller;
}

TEST(PresentWindowTests, BothModesMapAWindowTheApplicationKeepsAndModalKeepsInputFromTheOthers) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    // Far apart, so a window shown over the presenter covers nothing of the other.
    ProgramWindow presenter("Presenter", {40, 300, 320, 240});
    ProgramWindow other("Other", {820, 300, 320, 240});
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return presenter.drawn() && other.drawn(); }, 20));
    auto receiver = std::make_shared<NSViewController>();
    presenter.model->contentView()->addSubview(receiver->view());
    ASSERT_EQ(receiver->view()->window(), presenter.model);

    ASSERT_TRUE(other.click());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *other.clicks == 1; }, 20)) << "clicks reach the other window";

    // Independent: shown, and kept once the caller's reference is gone.
    std::weak_ptr<NSWindow> independent = present(receiver, hosted("Independent"), PresentationMode::independentWindow);
    ASSERT_FALSE(independent.expired()) << "the application keeps it";
    std::shared_ptr<ui::GtkHost> independentHost;
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return (independentHost = mappedHostOf("Independent")) != nullptr; }, 20));
    EXPECT_FALSE(gtk_window_get_modal(independentHost->window()));
    EXPECT_STREQ(gtk_window_get_title(independentHost->window()), "Independent");
    independentHost.reset();

    // Modal: shown modal for the presenter's window, and kept too.
    std::weak_ptr<NSWindow> modal = present(receiver, hosted("Modal"), PresentationMode::modal);
    ASSERT_FALSE(modal.expired());
    std::shared_ptr<ui::GtkHost> modalHost;
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return (modalHost = mappedHostOf("Modal")) != nullptr; }, 20));
    EXPECT_TRUE(gtk_window_get_modal(modalHost->window()));
    EXPECT_EQ(gtk_window_get_transient_for(modalHost->window()), presenter.host->window());

    // While it shows, a click on the other window reaches nothing; once it
    // is closed the next one does. Events arrive in order, so when the
    // second click has counted, the first would have counted before it.
    ASSERT_TRUE(other.click());
    ui::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(*other.clicks, 1) << "a click reached another window while the modal one showed";
    gtk_window_close(modalHost->window());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return modal.expired(); }, 20)) << "closed, the application lets it go";
    modalHost.reset();
    EXPECT_TRUE(receiver->presentedViewControllers().empty());
    ASSERT_TRUE(other.click());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return *other.clicks >= 2; }, 20));
    EXPECT_EQ(*other.clicks, 2) << "the click made while the modal window showed reached the other window";

    independent.lock()->close();
    EXPECT_TRUE(independent.expired());
    presenter.model->close();
    other.model->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace nvk::present_window_tests
