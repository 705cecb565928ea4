/*
 * Makes the installer's window with a fixed identifier, a hidden title bar and a size that follows
 * its content. The title is the running application's localized name, or the process name when it
 * has none.
 */
#include "nvk/InstallerWindow.h"

#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/ProcessInfo.h"

namespace nvk::InstallerWindow {

NSUserInterfaceItemIdentifier identifier() { return NSUserInterfaceItemIdentifier{kIdentifier}; }

std::string title(const NSRunningApplication& application, const std::string& processName) {
    return application.localizedName().value_or(processName);
}

std::string title() { return title(*NSRunningApplication::current(), ProcessInfo::processInfo().processName()); }

std::shared_ptr<NSWindow> make(std::shared_ptr<NSApplication> app) {
    // The title is set even though its bar is hidden.
    auto window = NSWindow::make(std::move(app));
    window->setIdentifier(identifier());
    window->setTitle(title());
    window->setTitlebarHidden(true);
    window->setResizability(WindowResizability::contentSize);
    return window;
}

}  // namespace nvk::InstallerWindow
