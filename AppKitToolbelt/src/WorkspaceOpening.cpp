/*
 * Opens URLs through a workspace and tells whether one could be opened, with System Settings deep
 * links taking a path of their own. The coroutine form wraps the callback form, so both share that
 * routing.
 */
#include "nvk/WorkspaceOpening.h"

#include "nvk/CheckedContinuation.h"
#include "nvk/SystemSettingsPanels.h"

namespace nvk {

void openURL(NSWorkspace& workspace, const URL& url, std::function<void(bool)> completion) {
    if (URLs::SystemSettings::isDeepLink(url)) return URLs::SystemSettings::openDeepLink(workspace, url, std::move(completion));
    if (!completion) {
        workspace.open(url, NSWorkspace::OpenConfiguration{}, nullptr);
        return;
    }
    // Success needs both an application and no error.
    workspace.open(url, NSWorkspace::OpenConfiguration{},
                   [completion = std::move(completion)](std::shared_ptr<const NSRunningApplication> app,
                                                        ErrorPtr error) { completion(app != nullptr && !error); });
}

// The URL is taken by value so that it lives in the coroutine's frame while the call is suspended.
Async<bool> openURL(NSWorkspace& workspace, URL url) {
    try {
        co_return co_await withCheckedContinuation<bool>([&](CheckedContinuation<bool> continuation) {
            openURL(workspace, url, [continuation](bool opened) { continuation.resume(opened); });
        });
    } catch (const Error&) {
        // A workspace that dropped its report without calling it back.
        co_return false;
    }
}

bool applicationURLToOpen(const NSWorkspace& workspace, const URL& url) {
    // For a deep link the installed panel decides, and the workspace is not asked.
    if (URLs::SystemSettings::isDeepLink(url)) return URLs::SystemSettings::installedPanel(url).has_value();
    return workspace.urlForApplicationToOpen(url).has_value();
}

}  // namespace nvk
