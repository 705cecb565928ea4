/*
 * Raises, places, inspects and observes windows, and restarts the program. The publishers share
 * one filter that turns a center's notifications of a given name into the window they concern, and
 * then map that window to the value wanted. They carry changes only: none puts the current state
 * in front, so a subscriber that needs it must read it separately. Where an application, center or
 * bundle may be null, null stands for the shared, default or main one.
 */
#include "nvk/WindowUtilities.h"

#include "nvk/Map.h"
#include "nvk/MainExecutor.h"
#include "nvk/Merge.h"
#include "nvk/NotificationCenterPublisher.h"
#include "nvk/ProcessInfo.h"
#include "nvk/ScreenNames.h"

#include <filesystem>

namespace nvk {

namespace {
NotificationCenter& centerOr(NotificationCenter* center) {
    return center ? *center : NotificationCenter::defaultCenter();
}

// The window's own notifications, matched by identity without keeping it.
auto windowNotifications(const std::shared_ptr<NSWindow>& window, NotificationCenter& center, std::string_view name) {
    std::weak_ptr<NSWindow> weak = window;
    return compactMap(notificationPublisher(center, std::string(name)),
                      [weak](const Notification& n) -> std::optional<std::shared_ptr<NSWindow>> {
                          auto w = weak.lock();
                          // A failed lock means the window is gone, so a newer object that happens
                          // to get the same address cannot match.
                          if (!w || n.object.get() != static_cast<const void*>(w.get())) return std::nullopt;
                          return w;
                      });
}
}  // namespace

void bringWindowToFront(const NSUserInterfaceItemIdentifier& identifier, std::shared_ptr<NSApplication> app) {
    if (!app) app = NSApplication::shared();
    // The lookup is part of the queued job and sees the window list as it is when the job runs.
    // The identifier and the application are copied in, since the caller's may be gone by then.
    MainExecutor::shared().enqueue([identifier, app] {
        std::shared_ptr<NSWindow> window;
        for (auto& w : app->windows()) {
            if (w->identifier() && w->identifier()->rawValue == identifier.rawValue) {
                window = w;
                break;
            }
        }
        // Without a match nothing happens at all; the application is not activated either.
        if (!window) return;
        if (!window->isKeyWindow()) {
            window->makeKeyAndOrderFront();
            window->orderFrontRegardless();
        }
        if (!app->isActive()) app->activate();
        auto own = window->screen();
        // From here on the window is only moved to the screen with the mouse. One that is on no
        // screen, or on a screen without an ID, stays where it is.
        if (!own || !displayID(*own)) return;
        auto mouse = screenWithMouse();
        if (!mouse) return;
        auto mouseID = displayID(*mouse);
        // Already on the mouse's screen: the user's placement is kept.
        if (mouseID && mouseID == displayID(*own)) return;
        Rect v = mouse->visibleFrame();
        Rect f = window->frame();
        // Centres the window and keeps its size. With a visible area starting at x 1000 and 1600
        // wide, a window 800 wide goes to 1000 + 800 * 0.5 = 1400.
        window->setFrame({v.minX() + (v.width() - f.width()) * 0.5, v.minY() + (v.height() - f.height()) * 0.5,
                          f.width(), f.height()},
                         true, false);
    });
}

// Spreads the free space around the window by fractions: h runs from 0 at the left to 1 at the
// right, v from 0 at the top to 1 at the bottom. AppKit's y axis grows upwards, hence 1 - v. On a
// visible area of 1000 by 800 at the origin with inset 10, a window 300 high and v = 0 gets y = 10
// + 480 = 490, so its top is at 790, the upper edge of the inset area.
void place(NSWindow& window, const NSScreen& screen, double h, double v, double inset) {
    Rect visible = screen.visibleFrame().insetBy(inset, inset);
    Size size = window.frame().size;
    window.setFrame({visible.minX() + (visible.width() - size.width) * h,
                     visible.minY() + (1 - v) * (visible.height() - size.height), size.width, size.height},
                    true, false);
}

// The log function must hold a callable, as the fallback paths call it unchecked.
void placeOnMouseScreen(NSWindow& window, double h, double v, double inset,
                        const std::function<void(const std::string&)>& log) {
    std::shared_ptr<NSScreen> fallback;
    if (!screenWithMouse()) {
        log("mouseScreen is nil, falling back to window screen");
        fallback = window.screen();
        if (!fallback) {
            log("mouseScreen and window screen are nil, falling back to center()");
            // With no screen to measure against, h, v and inset have no effect.
            window.center();
            return;
        }
    }
    auto target = screenWithMouse();
    if (!target) target = fallback;
    place(window, *target, h, v, inset);
}

// A button the window does not have counts as hidden, so a window with none of the three gives
// true. One visible button is enough for false.
bool areStandardWindowButtonsHidden(NSWindow& window) {
    for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
        if (auto* button = window.standardWindowButton(kind); button && !button->isHidden) return false;
    }
    return true;
}

void setStandardWindowButtonsHidden(NSWindow& window, bool hidden) {
    for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
        if (auto* button = window.standardWindowButton(kind)) button->isHidden = hidden;
    }
}

bool isFullScreen(const NSWindow& window) { return window.styleMask() & NSWindowStyleMask::fullScreen; }

// None means there is no content view, which a width of 0 would not tell apart;
// contentWidthPublisher relies on this to leave such moments out.
std::optional<double> contentWidth(const NSWindow& window) {
    if (!window.contentView()) return std::nullopt;
    return window.contentView()->bounds().width();
}

Rect contentBounds(const NSWindow& window) { return window.contentView() ? window.contentView()->bounds() : Rect{}; }

NSUserInterfaceLayoutDirection contentLayoutDirection(const NSWindow& window) {
    return window.contentView() ? window.contentView()->userInterfaceLayoutDirection()
                                : NSUserInterfaceLayoutDirection::leftToRight;
}

std::shared_ptr<NSWindow> firstKeyWindow(std::shared_ptr<NSApplication> app) {
    if (!app) app = NSApplication::shared();
    for (auto& w : app->windows()) {
        if (w->isKeyWindow()) return w;
    }
    return nullptr;
}

AnyPublisher<Void, Never> willClosePublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center) {
    return eraseToAnyPublisher(
        map(windowNotifications(window, centerOr(center), NSWindow::willCloseNotification),
            [](const std::shared_ptr<NSWindow>&) { return Void{}; }));
}

// A resize that changes only the height sends nothing: going from 800 by 600 to 800 by 700 repeats
// the width 800, which is dropped.
AnyPublisher<double, Never> contentWidthPublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center) {
    return eraseToAnyPublisher(removeDuplicates(
        compactMap(windowNotifications(window, centerOr(center), NSWindow::didResizeNotification),
                   [](const std::shared_ptr<NSWindow>& w) { return contentWidth(*w); })));
}

// The screen sent can be null when the window is on none, and repeats are passed on.
AnyPublisher<std::shared_ptr<NSScreen>, Never> screenPublisher(const std::shared_ptr<NSWindow>& window,
                                                               NotificationCenter* center) {
    return eraseToAnyPublisher(map(windowNotifications(window, centerOr(center), NSWindow::didChangeScreenNotification),
                                   [](const std::shared_ptr<NSWindow>& w) { return w->screen(); }));
}

namespace {
// Folds two opposite notifications into one flag. Two "on" notifications in a row send a single
// true, and nothing is sent before the first notification.
AnyPublisher<bool, Never> twoStatePublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter& center,
                                            std::string_view on, std::string_view off) {
    return eraseToAnyPublisher(removeDuplicates(
        merge(map(windowNotifications(window, center, on), [](const std::shared_ptr<NSWindow>&) { return true; }),
              map(windowNotifications(window, center, off), [](const std::shared_ptr<NSWindow>&) { return false; }))));
}
}  // namespace

// Listens to the "will" notifications, so the value comes ahead of the transition and isFullScreen
// can still give the old state when it arrives.
AnyPublisher<bool, Never> fullScreenPublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center) {
    return twoStatePublisher(window, centerOr(center), NSWindow::willEnterFullScreenNotification,
                             NSWindow::willExitFullScreenNotification);
}

AnyPublisher<bool, Never> isKeyPublisher(const std::shared_ptr<NSWindow>& window, NotificationCenter* center) {
    return twoStatePublisher(window, centerOr(center), NSWindow::didBecomeKeyNotification,
                             NSWindow::didResignKeyNotification);
}

// Starts a second instance first and ends this one only if that worked; on failure the program
// keeps running and the caller gets the error.
ErrorPtr relaunch(NSApplication& app, NSWorkspace& workspace, std::shared_ptr<const Bundle> bundle) {
    if (!bundle) bundle = Bundle::main();
    NSWorkspace::OpenConfiguration configuration;
    configuration.activates = false;
    ErrorPtr failure;
    // Writes to a local of this call, which is read right after the open calls, so the report has
    // to arrive before they return.
    auto report = [&failure](std::shared_ptr<const NSRunningApplication>, ErrorPtr error) { failure = std::move(error); };
    // Only a bundle that names an executable and has one on disk can be opened as an application;
    // anything else is started as a bare program file.
    if (bundle && bundle->objectForInfoDictionaryKey("CFBundleExecutable") && bundle->executablePath()) {
        workspace.open(bundle->bundleURL(), configuration, report);
    } else {
        // The program's file as it is now at its path: an update may have
        // replaced the running one.
        workspace.openExecutable(ProcessInfo::executablePath().string(), configuration, report);
    }
    if (!failure) app.terminate();
    return failure;
}

}  // namespace nvk
