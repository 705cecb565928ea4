// The installer's process entry: the start-up runs (and the download
// starts) before the window exists; then the GLib main loop runs the main
// executor and the window until the application terminates.

#include "nvk/InstallerWindow.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/VeskInstaller.h"
#include "nvk/VeskInstallerView.h"
#include "nvk/ui/GtkHost.h"

#include <glib.h>

#include <cstdio>
#include <memory>

int main() {
    using namespace nvk;
    if (!ui::initializeGtk()) {
        std::fprintf(stderr, "VeskInstaller: cannot open a display\n");
        return 1;
    }
    ui::MainExecutorGLibSource::install();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto& application = NSApplication::shared();
    application->setTerminator([loop] { g_main_loop_quit(loop); });

    auto installer = std::make_unique<VeskInstaller>();

    auto window = InstallerWindow::make(application);
    ui::GtkHost::Options options;
    options.title = window->title();
    options.resizability = WindowResizability::contentSize;
    auto host = ui::GtkHost::make(VeskInstallerView(installer->viewModel()), options);
    host->attach(window);
    // The installer has no other window: closing this one ends it.
    auto closeObservation = application->notificationCenter().addObserver(
        std::string(NSWindow::willCloseNotification), nullptr,
        [application](const Notification&) { application->terminate(); });
    window->makeKeyAndOrderFront();

    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    std::fflush(nullptr);
    return 0;
}
