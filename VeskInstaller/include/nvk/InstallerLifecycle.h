#pragma once
// The installer's boundary with the desktop: opening the installed browser,
// leaving the screen and ending. Main executor only; nothing fails.

#include "nvk/NSWorkspace.h"
#include "nvk/URL.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk {

class NSApplication;
class NSWindow;

class InstallerLifecycle {
public:
    virtual ~InstallerLifecycle() = default;
    virtual void launchApplication(const URL& application) = 0;
    virtual void hide() = 0;
    virtual void terminate() = 0;
};

// The launch contract with the installed browser: its first argument.
inline constexpr const char* kInstallerLaunchArgument = "installer";

// Acts on the whole application: opens the browser with exactly
// ["installer"] (activation requested), hides the application, terminates
// it. The workspace and application are the shared ones unless given.
class DefaultInstallerLifecycle final : public InstallerLifecycle {
public:
    DefaultInstallerLifecycle();
    DefaultInstallerLifecycle(NSWorkspace& workspace, std::shared_ptr<NSApplication> application);

    void launchApplication(const URL& application) override;
    void hide() override;
    void terminate() override;

private:
    NSWorkspace& workspace_;
    std::shared_ptr<NSApplication> application_;
};

// For an installer shown in a host window: opens the browser with
// "installer" followed by the extra arguments, and closes the window (held
// weakly) instead of hiding or ending the application.
class HostWindowInstallerLifecycle final : public InstallerLifecycle {
public:
    HostWindowInstallerLifecycle(std::weak_ptr<NSWindow> window, std::vector<std::string> launchArguments);
    HostWindowInstallerLifecycle(std::weak_ptr<NSWindow> window, std::vector<std::string> launchArguments,
                                 NSWorkspace& workspace);

    const std::vector<std::string>& launchArguments() const { return launchArguments_; }

    void launchApplication(const URL& application) override;
    void hide() override;
    // Closes the window like hide() and returns.
    void terminate() override;

private:
    std::weak_ptr<NSWindow> window_;
    std::vector<std::string> launchArguments_;
    NSWorkspace& workspace_;
};

}  // namespace nvk
