/*
 * Ties a window's role to a fixed string identifier: the functions in the namespace supply the
 * strings, and the predicates compare a window's own identifier with one of them. A predicate
 * answers true only after the window has been given the matching identifier, so code that builds
 * these windows should take it from here.
 */
#include "nvk/AppWindowIdentifiers.h"

#include "nvk/NSWindow.h"

namespace nvk {

namespace AppWindowIdentifiers {
NSUserInterfaceItemIdentifier mainAppWindow() { return {"QuorRELMainAppWindow"}; }
NSUserInterfaceItemIdentifier launcherPanel() { return {"QuorRELLauncherPanel"}; }
NSUserInterfaceItemIdentifier settingsAppWindow() { return {"QuorRELSettingsAppWindow"}; }
NSUserInterfaceItemIdentifier acknowledgementsAppWindow() { return {"QuorRELAcknowledgementsAppWindow"}; }
NSUserInterfaceItemIdentifier sharedConversationAppWindow() { return {"QuorRELSharedConversationAppWindow"}; }
}  // namespace AppWindowIdentifiers

namespace {
bool hasIdentifier(const NSWindow& window, const NSUserInterfaceItemIdentifier& identifier) {
    // A window without an identifier matches nothing; the optional is tested before it is read.
    const auto& own = window.identifier();
    return own && own->rawValue == identifier.rawValue;
}
}  // namespace

bool isMainAppWindow(const NSWindow& window) { return hasIdentifier(window, AppWindowIdentifiers::mainAppWindow()); }
bool isLauncherPanel(const NSWindow& window) { return hasIdentifier(window, AppWindowIdentifiers::launcherPanel()); }
bool isSettingsAppWindow(const NSWindow& window) {
    return hasIdentifier(window, AppWindowIdentifiers::settingsAppWindow());
}

}  // namespace nvk
