// The installer's process entry: the start-up runs (and the download
// starts) before the window exists; then the GLib main loop runs the main
// executor and the window until the application terminates.

#include "nvk/ContainedCall.h"
#include "nvk/DefaultInstallerFileManager.h"
#include "nvk/DesktopStart.h"
#include "nvk/ErrorClassification.h"
#include "nvk/InstallerLeftovers.h"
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

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// SIGTERM (logout, shutdown, kill), SIGINT and SIGHUP end the installer as
// closing its window does. They are taken on the main loop, never in a
// handler; one that comes before the window is up waits for it.
struct EndSignals {
    std::function<void(int)> handler;
    int pending = 0;

    void install() {
        for (auto& source : sources) {
            source.owner = this;
            g_unix_signal_add(source.signal, nvk::contained<&EndSignals::received>(), &source);
        }
    }
    void setHandler(std::function<void(int)> newHandler) {
        handler = std::move(newHandler);
        if (pending) handler(std::exchange(pending, 0));
    }

private:
    struct Received {
        EndSignals* owner;
        int signal;
    };
    Received sources[3] = {{nullptr, SIGTERM}, {nullptr, SIGINT}, {nullptr, SIGHUP}};
    static gboolean received(gpointer data) {
        const auto* source = static_cast<const Received*>(data);
        if (source->owner->handler) {
            source->owner->handler(source->signal);
        } else if (!source->owner->pending) {
            source->owner->pending = source->signal;
        }
        return G_SOURCE_CONTINUE;
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
}  // namespace

int main(int argc, char** argv) {
    using namespace nvk;
    // It takes no arguments: what it installs and from where are values of
    // its information dictionary (Info.plist beside it).
    if (argc > 1) {
        const std::string argument = argv[1];
        if (argument == "--help" || argument == "-h") {
            std::printf("usage: VeskInstaller\n"
                        "Downloads the browser's disk image, attaches it with the disk-image tool, copies the\n"
                        "browser into the applications folder, opens it and quits. Configured by the\n"
                        "Info.plist beside the program; takes no arguments.\n");
            return 0;
        }
        std::fprintf(stderr, "VeskInstaller: unknown argument \"%s\" (it takes none; --help for usage)\n",
                     argument.c_str());
        return 2;
    }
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
    // Lives as long as the process: the signal sources refer to it.
    static EndSignals endSignals;
    endSignals.install();
    // Registered before anything is made, so that no other installer takes
    // what this one makes for an ended run's leftovers; its downloads are
    // made in the run's own folder. Without it (no folder can be made in
    // the temporary directory) nothing is swept.
    const auto run = InstallerRun::begin();
    // The run folder goes on every way out of main, a missing display
    // included, even while a job of the file manager's thread (the sweep
    // started below) still holds the run: such a job outlives main.
    const struct RunEnd {
        std::shared_ptr<InstallerRun> run;
        ~RunEnd() {
            if (run) run->finish();
        }
    } runEnd{run};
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
    auto dependencies = InstallerDependencies::standard(lifecycle, run);
    // What killed installers left is removed before this one's first file
    // step, off the main thread.
    if (const auto fileManager = std::dynamic_pointer_cast<DefaultInstallerFileManager>(dependencies.fileManager)) {
        fileManager->sweepLeftoversFirst(run);
    }
    auto installer = std::make_unique<VeskInstaller>(std::move(dependencies));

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
    const auto endAsClosed = [&windowClosed, &failureShownAtClose, &installer, loop](const std::string& record) {
        if (windowClosed) return;
        windowClosed = true;
        failureShownAtClose = installer->viewModel()->state().isFailed();
        installer->viewModel()->endForClosedWindow(record);
        g_main_loop_quit(loop);
    };
    auto closeObservation = application->notificationCenter().addObserver(
        std::string(NSWindow::willCloseNotification), nullptr,
        [&endAsClosed](const Notification&) { endAsClosed("Installer window closed"); });
    window->makeKeyAndOrderFront();
    lifecycle->windowShown();
    endSignals.setHandler([&endAsClosed, &window](int signal) {
        endAsClosed(std::string("Installer ending on ") + signalName(signal));
        window->close();
    });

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
    endSignals.setHandler([](int) {});
    g_main_loop_unref(loop);
    std::fflush(nullptr);
    markInstallerPhase("exit");
    return status;
}
