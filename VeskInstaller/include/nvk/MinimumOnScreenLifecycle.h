#pragma once
// A lifecycle that keeps the installer's window on screen for a minimum
// time once shown, so that a fast installation does not flash it for a few
// frames: hide and terminate requested before that time has passed (or
// before the window is shown) wait for it and then run in the order asked.
// Opening the installed application is never delayed. Main executor only.

#include "nvk/Duration.h"
#include "nvk/InstallerLifecycle.h"

#include <functional>
#include <memory>
#include <vector>

namespace nvk {

class MinimumOnScreenLifecycle final : public InstallerLifecycle,
                                       public std::enable_shared_from_this<MinimumOnScreenLifecycle> {
public:
    static std::shared_ptr<MinimumOnScreenLifecycle> make(std::shared_ptr<InstallerLifecycle> inner, Duration minimum);

    // The window has been put on screen; starts the minimum time. Later
    // calls do nothing.
    void windowShown();
    // No window will be shown: what waits runs now, and later requests at once.
    void withoutWindow();

    void launchApplication(const URL& application) override;
    void hide() override;
    void terminate() override;

    MinimumOnScreenLifecycle(std::shared_ptr<InstallerLifecycle> inner, Duration minimum);

private:
    void runOrWait(std::function<void()> action);
    void minimumElapsed();

    std::shared_ptr<InstallerLifecycle> inner_;
    Duration minimum_;
    bool shown_ = false;
    bool elapsed_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace nvk
