// The leak check at the exit of a window test: a window is shown and drawn
// (with GL, the display's GL driver is loaded and unloaded again), then one
// block is dropped on purpose. CTest runs this disabled test on its own
// (platform/ui-gtk/CMakeLists.txt) and expects LeakSanitizer to name this
// block and nothing else, so a leak of the project's code in a window test
// cannot hide behind the display libraries' own.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Text.h"

namespace nvk::ui::window_leak_check_tests {

struct Page {
    View body(ViewContext&) const { return Text("Drawn once"); }
};

// Kept out of the optimiser's reach, so the block is really allocated and
// its last pointer really lost.
__attribute__((noinline)) void dropABlock() {
    volatile auto* block = new char[4099];
    block[0] = 1;
}

TEST(WindowLeakCheck, DISABLED_AWindowTestThatLeaksIsReported) {
    if (!initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();
    auto host = GtkHost::make(Page{}, GtkHost::Options{});
    auto window = NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
    dropABlock();
}

}  // namespace nvk::ui::window_leak_check_tests
