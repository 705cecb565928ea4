// The installer's process entry: the start-up runs (and the download
// starts) before the window exists; then the GLib main loop runs the main
// executor and the window until the application terminates.

#include "nvk/DesktopStart.h"
#include "nvk/ErrorClassification.h"
#include "nvk/InstallerPhaseLog.h"
#include "nvk/InstallerWindow.h"
#include "nvk/MainExecutor.h"
#include "nvk/MinimumOnScreenLifecycle.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NSWorkspace.h"
#include "nvk/VeskInstaller.h"
#include "nvk/VeskInstallerView.h"
#include "nvk/VeskInstallerViewModel.h"
#include "nvk/ui/GtkHost.h"

#include <glib.h>

#include <cstdio>
#include <memory>

namespace {
// A guard against a hang only: ending waits for the running step (an
// attach or a copy) and the clean-up.
constexpr double kEndTimeoutSeconds = 120;

// After the window closed: 0 when the browser was installed or the user
// ended the installer (the close stopped it, or came on the failure
// screen); 1 when an installation failed with the window gone, unseen.
int closedWindowExitStatus(const nvk::VeskInstallerViewModel& model, bool failureShownAtClose) {
    if (model.hasInstalled() || failureShownAtClose) return 0;
    const auto* failed = model.state().asFailed();
    return failed && !nvk::isCancellation(failed->error) ? 1 : 0;
}
}  // namespace

int main() {
    using namespace nvk;
    markInstallerPhase("main");
    // The browser is opened with the user's environment, not with the
    // display settings below, which are the installer's own.
    NSWorkspace::shared().setLaunchEnvironment(NSWorkspace::currentEnvironment());
    // The window is drawn with Cairo, so GTK's Cairo renderer is all it
    // needs, and GDK needs no GL context: with GL (Mesa's software driver
    // under a virtual display) the process takes about 60 MB more and starts
    // slower. Settings made in the environment still win.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("GDK_DEBUG", "gl-disable", FALSE);
    ui::MainExecutorGLibSource::install();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto& application = NSApplication::shared();
    bool terminated = false;
    application->setTerminator([loop, &terminated] {
        markInstallerPhase("terminated");
        terminated = true;
        g_main_loop_quit(loop);
    });

    // The download starts here, on the shared pool, before the
    // display connection: its callbacks wait in the main executor until the
    // loop runs. A small image can then be installed within a few frames of
    // the window appearing; the window stays up for a moment instead of
    // flashing.
    auto lifecycle = MinimumOnScreenLifecycle::make(std::make_shared<DefaultInstallerLifecycle>(),
                                                    Duration::milliseconds(500));
    auto installer = std::make_unique<VeskInstaller>(InstallerDependencies::standard(lifecycle));

    if (!startDesktop()) {
        std::fprintf(stderr, "VeskInstaller: cannot open a display\n");
        // The download is under way: cancel it and wait for its end to reach
        // the view model, so that the session has removed its file and no
        // transfer outlives the objects it reports to. A download that had
        // already finished goes on to its installation and termination.
        lifecycle->withoutWindow();
        const auto& model = installer->viewModel();
        if (const auto& task = model->downloadTask()) task->cancel();
        ui::runMainLoopUntil([&] { return terminated || model->isSettled(); }, kEndTimeoutSeconds);
        if (!terminated) application->terminate();
        return model->hasInstalled() ? 0 : 1;
    }

    auto window = InstallerWindow::make(application);
    ui::GtkHost::Options options;
    options.title = window->title();
    options.resizability = WindowResizability::contentSize;
    auto host = ui::GtkHost::make(VeskInstallerView(installer->viewModel()), options);
    host->attach(window);
    // The installer has no other window: closing this one ends it as Cancel
    // does, once what runs has stopped and everything made is cleaned up.
    bool windowClosed = false;
    bool failureShownAtClose = false;
    auto closeObservation = application->notificationCenter().addObserver(
        std::string(NSWindow::willCloseNotification), nullptr,
        [&windowClosed, &failureShownAtClose, &installer, loop](const Notification&) {
            if (windowClosed) return;
            windowClosed = true;
            failureShownAtClose = installer->viewModel()->state().isFailed();
            installer->viewModel()->endForClosedWindow();
            g_main_loop_quit(loop);
        });
    window->makeKeyAndOrderFront();
    lifecycle->windowShown();

    g_main_loop_run(loop);
    int status = 0;
    if (windowClosed && !terminated) {
        const auto& model = installer->viewModel();
        const bool ended = ui::runMainLoopUntil([&] { return terminated || model->isSettled(); }, kEndTimeoutSeconds);
        // A step still running when the guard gives up is no success.
        status = ended ? closedWindowExitStatus(*model, failureShownAtClose) : 1;
    }
    // An end the lifecycle did not ask for (the window was closed) is still
    // announced: the telemetry of the run is sent or kept for the next one,
    // and whatever else ends with the application ends.
    if (!terminated) application->terminate();
    g_main_loop_unref(loop);
    std::fflush(nullptr);
    markInstallerPhase("exit");
    return status;
}
