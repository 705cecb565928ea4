/*
 * Three view modifiers report to a callback when the view's window becomes key, changes screen or
 * changes visibility. A body run reads the window from weakly held view state and, when the
 * WindowSubscription is stale for it, builds a publisher and replaces the subscription. The window
 * finder's callback stores the found window in that state, so a later body run can subscribe to
 * it. The key and visibility modifiers pass values through an optional bool state and call back
 * from onChange, while the screen modifier calls back straight from the sink and the finder.
 */
#include "nvk/WindowEventModifiers.h"

#include "WindowSubscription.h"

#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Concatenate.h"
#include "nvk/Empty.h"
#include "nvk/Map.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenterPublisher.h"
#include "nvk/Sink.h"
#include "nvk/View+FindWindow.h"
#include "nvk/WeakBox.h"
#include "nvk/WindowUtilities.h"
#include "nvk/ui/Lifecycle.h"

#include <optional>

namespace nvk {

namespace {

using detail::WindowSubscription;

// A window without an application uses the default center, so the publishers below have a center
// to observe in both cases.
NotificationCenter& centerOf(const NSWindow& window) {
    auto app = window.application();
    return app ? app->notificationCenter() : NotificationCenter::defaultCenter();
}

// isVisible observed by key and value: the current value on subscription,
// then every change.
AnyPublisher<bool, Never> visibilityPublisher(const std::shared_ptr<NSWindow>& window) {
    // The filter holds the window weakly, since a strong capture would let the subscription keep
    // the window alive.
    std::weak_ptr<NSWindow> weak = window;
    auto changes = compactMap(notificationPublisher(centerOf(*window), std::string(NSWindow::isVisibleDidChangeNotification)),
                              [weak](const Notification& n) -> std::optional<bool> {
                                  auto w = weak.lock();
                                  // Other windows can post the same notification on this center,
                                  // so the addresses are compared. A notification for another
                                  // window, or one handled after this window is gone, maps to none
                                  // and compactMap drops it.
                                  if (!w || n.object.get() != static_cast<const void*>(w.get())) return std::nullopt;
                                  return w->isVisible();
                              });
    // isVisible() is read here, when the publisher is built, not when it is subscribed to. The
    // caller below subscribes in the next statement.
    return eraseToAnyPublisher(prepend(std::move(changes), window->isVisible()));
}

// Takes the place of a real publisher while there is no window. It delivers no value, so the sink
// leaves the state alone, and it has the type the other branch of the conditional needs.
template <class T>
AnyPublisher<T, Never> noWindowPublisher() {
    return eraseToAnyPublisher(Empty<T, Never>());
}

struct OnWindowBecameKeyModifier {
    // When true, the finder seeds the state from the found window, so a window that is already key
    // turns none into true and perform runs.
    bool initial;
    std::function<void()> perform;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto appWindow = ctx.state(WeakBox<NSWindow>());
        // None means not known yet, which differs from false: none to true and false to true both
        // lead to perform.
        auto isKey = ctx.state(std::optional<bool>());
        auto subscription = ctx.stateObject<WindowSubscription>([] { return new WindowSubscription(); });
        const auto window = appWindow.get().value();
        // The first run is stale even without a window, which records the empty subscription once.
        // Later runs with the same window keep what is there.
        if (subscription->isStale(window)) {
            auto keys = window ? isKeyPublisher(window, &centerOf(*window)) : noWindowPublisher<bool>();
            // The sink only writes state; the onChange below decides whether perform runs.
            subscription->replace(window, sink(keys, [isKey](const bool& key) { isKey.set(key); }));
        }
        auto didFindWindow = [appWindow, isKey, initial = initial](const std::shared_ptr<NSWindow>& found) {
            // A null window empties the box, so the next body run finds a window's subscription
            // stale and swaps it for the empty publisher.
            appWindow.set(WeakBox<NSWindow>(found));
            if (initial && found) isKey.set(found->isKeyWindow());
        };
        return withWindowFinder(std::move(content), nullptr, didFindWindow) |
               ui::onChange<std::optional<bool>>(isKey.get(), [perform = perform](const std::optional<bool>&,
                                                                                  const std::optional<bool>& now) {
                   // Losing key status and an unknown state both end here without a call, and so
                   // does an empty perform.
                   if (now.value_or(false) && perform) perform();
               });
    }
};

// Keeps no screen value in state, so nothing here compares a new screen with the one before it.
struct OnWindowDidChangeScreenModifier {
    std::function<void(const std::shared_ptr<NSScreen>&)> perform;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto appWindow = ctx.state(WeakBox<NSWindow>());
        auto subscription = ctx.stateObject<WindowSubscription>([] { return new WindowSubscription(); });
        const auto window = appWindow.get().value();
        if (subscription->isStale(window)) {
            auto screens = window ? screenPublisher(window, &centerOf(*window)) : noWindowPublisher<std::shared_ptr<NSScreen>>();
            subscription->replace(window, sink(screens, [perform = perform](const std::shared_ptr<NSScreen>& screen) {
                                      if (perform) perform(screen);
                                  }));
        }
        auto didFindWindow = [appWindow, perform = perform](const std::shared_ptr<NSWindow>& found) {
            appWindow.set(WeakBox<NSWindow>(found));
            // Reports the screen as soon as the finder answers, with null when no window was
            // found.
            if (perform) perform(found ? found->screen() : nullptr);
        };
        return withWindowFinder(std::move(content), nullptr, didFindWindow);
    }
};

// Unlike the key modifier, this one reports both directions: true to false calls perform(false).
struct OnWindowVisibilityChangedModifier {
    bool initial;
    std::function<void(bool)> perform;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto appWindow = ctx.state(WeakBox<NSWindow>());
        auto isVisible = ctx.state(std::optional<bool>());
        auto subscription = ctx.stateObject<WindowSubscription>([] { return new WindowSubscription(); });
        const auto window = appWindow.get().value();
        if (subscription->isStale(window)) {
            auto values = window ? visibilityPublisher(window) : noWindowPublisher<bool>();
            subscription->replace(window, sink(values, [isVisible](const bool& visible) { isVisible.set(visible); }));
        }
        auto didFindWindow = [appWindow, isVisible, initial = initial](const std::shared_ptr<NSWindow>& found) {
            appWindow.set(WeakBox<NSWindow>(found));
            // Without a found window the state keeps its last value, so losing the window does not
            // by itself report false.
            if (initial && found) isVisible.set(found->isVisible());
        };
        return withWindowFinder(std::move(content), nullptr, didFindWindow) |
               ui::onChange<std::optional<bool>>(isVisible.get(), [perform = perform](const std::optional<bool>&,
                                                                                      const std::optional<bool>& now) {
                   // Tests that a value is present, not that it is true; only the unknown state is
                   // skipped.
                   if (now && perform) perform(*now);
               });
    }
};

}  // namespace

ui::View withWindowBecameKeyAction(ui::View content, bool initial, std::function<void()> perform) {
    return std::move(content) | OnWindowBecameKeyModifier{initial, std::move(perform)};
}

ui::View withWindowScreenAction(ui::View content, std::function<void(const std::shared_ptr<NSScreen>&)> perform) {
    return std::move(content) | OnWindowDidChangeScreenModifier{std::move(perform)};
}

ui::View withWindowVisibilityAction(ui::View content, bool initial, std::function<void(bool)> perform) {
    return std::move(content) | OnWindowVisibilityChangedModifier{initial, std::move(perform)};
}

}  // namespace nvk
