#pragma once
// Window-level operations: bringing a window forward by identifier,
// fractional placement on a screen, the standard title-bar buttons, state
// read-outs, state publishers and relaunching the application. Main
// thread only; the publishers deliver on the posting thread.

#include "nvk/AnyPublisher.h"
#include "nvk/Bundle.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/NSWorkspace.h"
#include "nvk/Void.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

// Schedules on the main executor: the first window of app (the shared one
// when null) with that identifier is made key and ordered front unless
// already key, the application is activated, and the window is centred on
// the pointer's screen when that is another display than its own.
void bringWindowToFront(const NSUserInterfaceItemIdentifier& identifier, std::shared_ptr<NSApplication> app = nullptr);

// Places the window on the screen's visible frame inset by inset: h = 0 is
// flush left, v = 0 flush with the top, (0.5, 0.5) centred. Size unchanged.
void place(NSWindow& window, const NSScreen& screen, double horizontalFraction, double verticalFraction, double inset);
// The same on the pointer's screen, falling back to the window's screen and
// then to center(), each fall-back reported through log.
void placeOnMouseScreen(NSWindow& window, double horizontalFraction, double verticalFraction, double inset,
                        const std::function<void(const std::string&)>& log);

// True when no existing standard button (close, miniaturize, zoom) shows.
bool areStandardWindowButtonsHidden(NSWindow& window);
void setStandardWindowButtonsHidden(NSWindow& window, bool hidden);

bool isFullScreen(const NSWindow& window);
// The width of the content view's bounds; none without a content view.
std::optional<double> contentWidth(const NSWindow& window);
// The bounds of the content view; zero without one.
Rect contentBounds(const NSWindow& window);
NSUserInterfaceLayoutDirection contentLayoutDirection(const NSWindow& window);
// The first key window in the application's window order.
std::shared_ptr<NSWindow> firstKeyWindow(std::shared_ptr<NSApplication> app = nullptr);

// Publishers over center (the default centre unless given); none emits on
// subscription. The window is held weakly.
AnyPublisher<Void, Never> willClosePublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center = nullptr);
AnyPublisher<double, Never> contentWidthPublisher(const std::shared_ptr<NSWindow>& window,
                                                  NotificationCenter* center = nullptr);
AnyPublisher<std::shared_ptr<NSScreen>, Never> screenPublisher(const std::shared_ptr<NSWindow>& window,
                                                               NotificationCenter* center = nullptr);
// True when entering full screen starts, false when leaving starts.
AnyPublisher<bool, Never> fullScreenPublisher(const std::shared_ptr<NSWindow>& window,
                                              NotificationCenter* center = nullptr);
AnyPublisher<bool, Never> isKeyPublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center = nullptr);

// Starts a new instance of the application and terminates this one. The
// new instance is started by the workspace from an argument vector, never
// through a shell: the bundle when the program is in one (its information
// dictionary names an executable), else the running executable itself;
// it is not activated. Terminates only when the start succeeded.
// Returns the start's error, if any.
ErrorPtr relaunch(NSApplication& app, NSWorkspace& workspace = NSWorkspace::shared(),
                  std::shared_ptr<const Bundle> bundle = nullptr);

}  // namespace nvk
