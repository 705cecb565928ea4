#pragma once
// The installer's one window scene: identifier "main", a hidden title bar,
// content-size resizability, and as title the running application's
// localized name (else the process name), used verbatim. Main thread only.

#include "nvk/NSRunningApplication.h"
#include "nvk/NSUserInterfaceItemIdentifier.h"

#include <memory>
#include <string>

namespace nvk {

class NSApplication;
class NSWindow;

namespace InstallerWindow {

inline constexpr const char* kIdentifier = "main";

NSUserInterfaceItemIdentifier identifier();
std::string title();
std::string title(const NSRunningApplication& application, const std::string& processName);
// A window model with the scene's identifier, title and style, registered
// with app (the shared application when null); not shown yet.
std::shared_ptr<NSWindow> make(std::shared_ptr<NSApplication> app = nullptr);

}  // namespace InstallerWindow
}  // namespace nvk
