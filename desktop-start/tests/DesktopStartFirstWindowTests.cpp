// A program whose first window is one a view controller presents: started
// with startDesktop() alone, its window shows, the size of the
// controller's view. (Its own process: no window may have been made
// before.)

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>

#include "nvk/DesktopStart.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSViewController.h"
#include "nvk/NSWindow.h"
#include "nvk/ViewUtilities.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkHost.h"

namespace nvk::desktop_start_first_window_tests {

using ui::runMainLoopUntil;

TEST(DesktopStartFirstWindowTests, AViewControllerPresentedFirstMapsAWindowOfItsViewsSize) {
    if (!nvk::startDesktop() || !test::onX11Display()) GTEST_SKIP() << "no X display";
    test::ScopedWindowManager wm;
    ASSERT_TRUE(NSApplication::shared()->windows().empty()) << "not the program's first window";
    auto receiver = std::make_shared<NSViewController>();
    auto controller = std::make_shared<NSViewController>();
    controller->setTitle("First");
    controller->view()->setFrame({0, 0, 320, 200});

    const auto window = present(receiver, controller, PresentationMode::independentWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame().size, (Size{320, 200}));
    auto host = std::dynamic_pointer_cast<ui::GtkHost>(window->backend());
    ASSERT_NE(host, nullptr) << "nothing shows the window";
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(host->window())); },
                                 20))
        << "the window never mapped";
    // On the screen at that size, as the X server has it.
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            auto frame = ui::x11WindowFrame(host->window());
            return frame && frame->size == Size{320, 200};
        },
        20));
    EXPECT_EQ(controller->view()->frame().size, (Size{320, 200}));
    window->close();
}

}  // namespace nvk::desktop_start_first_window_tests
