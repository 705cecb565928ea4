#pragma once
// The identifiers the maker's application windows carry, and predicates
// that recognise a window by its identifier (exact, case-sensitive). The
// predicates read window state: main thread only.

#include "nvk/NSUserInterfaceItemIdentifier.h"

namespace nvk {

class NSWindow;

namespace AppWindowIdentifiers {
NSUserInterfaceItemIdentifier mainAppWindow();
NSUserInterfaceItemIdentifier launcherPanel();
NSUserInterfaceItemIdentifier settingsAppWindow();
NSUserInterfaceItemIdentifier acknowledgementsAppWindow();
NSUserInterfaceItemIdentifier sharedConversationAppWindow();
}  // namespace AppWindowIdentifiers

bool isMainAppWindow(const NSWindow& window);
bool isLauncherPanel(const NSWindow& window);
bool isSettingsAppWindow(const NSWindow& window);

}  // namespace nvk
