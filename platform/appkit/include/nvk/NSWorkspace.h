#pragma once
// The shared workspace: opening applications and URLs.
//
// open() with the file URL of an application bundle (a folder whose
// information dictionary names a "CFBundleExecutable") starts that
// executable as a detached process: its own session (setsid), standard
// input from /dev/null, descriptors above 2 closed, the configuration's
// arguments passed as the argument vector after the executable path (no
// shell ever sees them). A reaper thread collects the child when it exits,
// so it never lingers as a zombie. Any other URL goes to the desktop's
// default handler for its scheme (GIO).
//
// The opened application gets the launch environment: this process's
// environment as it was when setLaunchEnvironment() recorded it, else the
// current one. A process that changes its own environment for itself
// (display settings, say) records the user's environment first, so that
// nothing of its own reaches the applications it opens.
//
// The completion, when given, is called exactly once on the calling thread
// before open() returns: with the running application and no error, or
// with no application and the error. The operations are virtual so that a
// test can stand in for the desktop.

#include "nvk/Error.h"
#include "nvk/NSRunningApplication.h"
#include "nvk/ScreenReaderSetting.h"
#include "nvk/URL.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class NSWorkspace {
public:
    struct OpenConfiguration {
        // Whether the opened application comes to the front. The launched
        // process decides this itself on Linux; the flag is kept for callers.
        bool activates = true;
        std::vector<std::string> arguments;
    };

    using OpenCompletion = std::function<void(std::shared_ptr<const NSRunningApplication>, ErrorPtr)>;

    static NSWorkspace& shared();

    NSWorkspace() = default;
    virtual ~NSWorkspace() = default;
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;

    virtual void open(const URL& url, const OpenConfiguration& configuration, OpenCompletion completion = nullptr);

    // "NAME=value" entries; none: the process's environment at each launch.
    void setLaunchEnvironment(std::optional<std::vector<std::string>> environment);
    std::optional<std::vector<std::string>> launchEnvironment() const;
    // Starts an executable that is not in a bundle the way open() starts a
    // bundle's (detached, argument vector, launch environment).
    virtual void openExecutable(const std::string& executablePath, const OpenConfiguration& configuration,
                                OpenCompletion completion = nullptr);
    // This process's environment now, as "NAME=value" entries.
    static std::vector<std::string> currentEnvironment();
    // The application that would open url, as "application:<desktop id>",
    // or none when no application claims the URL's scheme.
    virtual std::optional<URL> urlForApplicationToOpen(const URL& url) const;

    // Whether the screen reader is enabled (ScreenReaderSetting); changes post
    // ScreenReaderSetting::kDidChangeNotification. The setting is made on
    // first use, so make that use on the main thread.
    bool isVoiceOverEnabled() const;
    void setScreenReaderSetting(std::shared_ptr<ScreenReaderSetting> setting);

    // The error domain and codes of this workspace's own failures.
    static constexpr std::int64_t kNoSuchFileError = 260;  // in NSCocoaErrorDomain
    static constexpr std::int64_t kNoApplicationError = 1;  // in "NSWorkspaceErrorDomain"

protected:
    virtual void openApplication(const URL& bundleURL, const OpenConfiguration& configuration,
                                 const OpenCompletion& completion);
    virtual void openWithDefaultHandler(const URL& url, const OpenCompletion& completion);

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> launchEnvironment_;
    mutable std::shared_ptr<ScreenReaderSetting> screenReader_;
};

}  // namespace nvk
