#pragma once
// Opening URLs through a workspace and asking whether any application can
// open one. Each open uses a default OpenConfiguration and turns the
// workspace's report into one Boolean: true exactly when it reported a
// running application and no error. A System Settings deep link opens the
// desktop's settings panel for it, where one is installed
// (SystemSettingsPanels.h).

#include "nvk/Async.h"
#include "nvk/NSWorkspace.h"

#include <functional>

namespace nvk {

// Calls completion once, directly from the workspace's report (on whatever
// thread the workspace reports on); a null completion passes no handler.
void openURL(NSWorkspace& workspace, const URL& url, std::function<void(bool)> completion);
// Suspends the caller until the workspace reports; never throws. The
// workspace must outlive the operation.
Async<bool> openURL(NSWorkspace& workspace, URL url);
// Whether some application would open url.
bool applicationURLToOpen(const NSWorkspace& workspace, const URL& url);

}  // namespace nvk
