// The installer's window read from the accessibility bus by another
// process, as a screen reader reads it while a download runs: the Cancel
// button's hint states the status without the byte counts, which move on
// in the status line and the progress bar. Skipped without a display, a
// session bus or the reader.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "InstallerTestSupport.h"
#include "nvk/InstallerWindow.h"
#include "nvk/NSWindow.h"
#include "nvk/VeskInstallerView.h"
#include "nvk/VeskInstallerViewModel.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/ui/GtkHost.h"

namespace nvk::test {
namespace installer_reader_window_tests {

TEST(InstallerReaderWindow, TheCancelHintStatesTheDownloadWithoutStaleCounts) {
    if (!ui::initializeGtk() || !busReaderAvailable()) GTEST_SKIP() << "no display, session bus or reader";
    ui::MainExecutorGLibSource::install();
    FakeDownloadFactory downloads;
    InstallerDependencies dependencies{downloads.type(), std::make_shared<FakeFileManager>(), std::make_shared<FakeLifecycle>()};
    auto model = VeskInstallerViewModel::make(std::move(dependencies));
    auto window = InstallerWindow::make();
    ui::GtkHost::Options options;
    options.title = window->title();
    options.fontFamily = "DejaVu Sans";
    options.resizability = WindowResizability::contentSize;
    auto host = ui::GtkHost::make(VeskInstallerView(model), options);
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));

    const std::string title = "Downloading QuorREL Kavel…";
    for (const auto& [received, total] : {std::pair<std::int64_t, std::int64_t>{1'000'000, 10'000'000}, {6'000'000, 10'000'000}}) {
        model->downloadDidWriteData(received, total);
        drainMainExecutor();
        const std::string counts = std::to_string(received / 1'000'000) + " MB of 10 MB";
        // The status line follows the counts; the hint holds none.
        const std::string tree = readBus({"until", counts});
        ASSERT_NE(tree.find(counts), std::string::npos) << tree;
        EXPECT_EQ(busColumn(tree, "AXButton", "Cancel", 4), title) << tree;
        EXPECT_EQ(tree.find("Zero KB"), std::string::npos) << tree;
    }
    window->close();
    host.reset();
    drainMainExecutor();
    ui::MainExecutorGLibSource::uninstall();
}

}  // namespace installer_reader_window_tests
}  // namespace nvk::test
