/*
 * Two ways to launch the installed application, get out of sight and finish. One acts on the whole
 * application object: it hides or terminates it, and marks phases around the launch and before the
 * end. The other acts on a single window that it doesn't keep alive, and finishes by closing it,
 * without asking the application to terminate. Both pass kInstallerLaunchArgument to the
 * application they open.
 */
#include "nvk/InstallerLifecycle.h"

#include "nvk/InstallerPhaseLog.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

namespace nvk {

DefaultInstallerLifecycle::DefaultInstallerLifecycle()
    : DefaultInstallerLifecycle(NSWorkspace::shared(), NSApplication::shared()) {}

DefaultInstallerLifecycle::DefaultInstallerLifecycle(NSWorkspace& workspace, std::shared_ptr<NSApplication> application)
    : workspace_(workspace), application_(std::move(application)) {}

void DefaultInstallerLifecycle::launchApplication(const URL& application) {
    NSWorkspace::OpenConfiguration configuration;
    configuration.activates = true;
    configuration.arguments = {kInstallerLaunchArgument};
    markInstallerPhase("launch.start");
    workspace_.open(application, configuration);
    markInstallerPhase("launch.end");
}

void DefaultInstallerLifecycle::hide() { application_->hide(); }

void DefaultInstallerLifecycle::terminate() {
    // Marked before the call, since code placed after terminate() may never get to run.
    markInstallerPhase("terminate");
    application_->terminate();
}

HostWindowInstallerLifecycle::HostWindowInstallerLifecycle(std::weak_ptr<NSWindow> window,
                                                           std::vector<std::string> launchArguments)
    : HostWindowInstallerLifecycle(std::move(window), std::move(launchArguments), NSWorkspace::shared()) {}

HostWindowInstallerLifecycle::HostWindowInstallerLifecycle(std::weak_ptr<NSWindow> window,
                                                           std::vector<std::string> launchArguments,
                                                           NSWorkspace& workspace)
    : window_(std::move(window)), launchArguments_(std::move(launchArguments)), workspace_(workspace) {}

void HostWindowInstallerLifecycle::launchApplication(const URL& application) {
    NSWorkspace::OpenConfiguration configuration;
    // One slot more than the extras, for the fixed argument that goes in front. With
    // launchArguments_ of {a, b} the application gets three arguments: the fixed one, a, b.
    configuration.arguments.reserve(launchArguments_.size() + 1);
    configuration.arguments.emplace_back(kInstallerLaunchArgument);
    configuration.arguments.insert(configuration.arguments.end(), launchArguments_.begin(), launchArguments_.end());
    workspace_.open(application, configuration);
}

void HostWindowInstallerLifecycle::hide() {
    // The window may be gone already, and then there is nothing to close. The locked pointer keeps
    // it alive until close() returns.
    if (auto window = window_.lock()) window->close();
}

void HostWindowInstallerLifecycle::terminate() { hide(); }

}  // namespace nvk
