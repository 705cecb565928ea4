/*
 * Tracks an application's windows and its active, hidden and appearance states, posting
 * notifications around the changes. Three lists serve different ends: windows_ refers weakly to
 * the windows added, owned_ keeps shown windows alive, and order_ holds bare pointers from front
 * to back. removeWindow takes a window out of all three.
 */
#include "nvk/NSApplication.h"

#include "nvk/NSView.h"
#include "nvk/NSWindow.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace nvk {

const std::shared_ptr<NSApplication>& NSApplication::shared() {
    static const auto* app = new std::shared_ptr<NSApplication>(make(NotificationCenter::defaultCenter()));
    return *app;
}

std::shared_ptr<NSApplication> NSApplication::make(NotificationCenter& center) {
    return std::shared_ptr<NSApplication>(new NSApplication(center));
}

void NSApplication::post(std::string_view name) {
    // shared_from_this needs a shared owner, which make provides.
    center_.post(std::string(name), shared_from_this());
}

void NSApplication::setActive(bool active) {
    if (active == active_) return;
    // Observers of the will notification still find the old state, those of the did notification
    // the new one.
    post(active ? willBecomeActiveNotification : willResignActiveNotification);
    active_ = active;
    post(active ? didBecomeActiveNotification : didResignActiveNotification);
}

void NSApplication::hide() {
    if (hidden_) return;
    post(willHideNotification);
    hidden_ = true;
    // The loop walks a separate list of strong references, so a window that closes on the way does
    // not disturb it.
    for (const auto& window : windows()) window->applicationHide();
    setActive(false);
    post(didHideNotification);
}

void NSApplication::unhide() {
    if (!hidden_) return;
    post(willUnhideNotification);
    // Activation is not restored here, although hide gave it up; that takes a setActive call.
    hidden_ = false;
    for (const auto& window : windows()) window->applicationUnhide();
    post(didUnhideNotification);
}

void NSApplication::setEffectiveAppearance(NSAppearance appearance) {
    if (appearance == appearance_) return;
    // The new value is stored before any view is told, and the old one is kept to pass along.
    const NSAppearance before = std::exchange(appearance_, std::move(appearance));
    // What is drawn or resolved outside a view's drawing follows it.
    if (this == shared().get()) NSAppearance::setApplicationAppearance(appearance_);
    for (const auto& window : windows()) {
        if (const auto& content = window->contentView()) content->effectiveAppearanceDidChange(before);
    }
    post(didChangeEffectiveAppearanceNotification);
}

void NSApplication::terminate() {
    post(willTerminateNotification);
    if (terminator_) {
        terminator_();
    } else {
        std::exit(EXIT_SUCCESS);
    }
}

void NSApplication::setTerminator(Terminator terminator) { terminator_ = std::move(terminator); }

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const {
    std::vector<std::shared_ptr<NSWindow>> live;
    for (const auto& weak : windows_) {
        if (auto window = weak.lock(); window && !window->isClosed()) live.push_back(std::move(window));
    }
    return live;
}

std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
    // Asked on every layout by some views: no list is built.
    for (const auto& weak : windows_) {
        if (auto window = weak.lock(); window && !window->isClosed() && window->isKeyWindow()) return window;
    }
    return nullptr;
}

void NSApplication::addWindow(const std::shared_ptr<NSWindow>& window) {
    // Sweeping dead entries on each addition keeps the list from growing without end.
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    windows_.push_back(window);
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::orderedWindows() const {
    std::vector<std::shared_ptr<NSWindow>> ordered;
    auto live = windows();
    // These pointers are compared with live windows but not followed.
    for (const NSWindow* front : order_) {
        for (auto& window : live) {
            // Miniaturized windows keep their place in the order.
            if (window.get() == front && window->isOrderedIn()) ordered.push_back(window);
        }
    }
    // Higher levels come first, and the stable sort keeps front-to-back order within a level: A at
    // 0, B at 8 and C at 0 become B, A, C.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->level().rawValue > b->level().rawValue; });
    return ordered;
}

void NSApplication::moveToFront(const NSWindow* window) {
    // Erasing first leaves one entry per window.
    std::erase(order_, window);
    order_.insert(order_.begin(), window);
}

void NSApplication::showWindow(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor) {
    if (!window || window->isClosed() || window->application().get() != this) return;
    // From here on the application keeps the window alive until removeWindow, even if the caller
    // lets go.
    if (std::find(owned_.begin(), owned_.end(), window) == owned_.end()) owned_.push_back(window);
    // A window that already has a backend is not handed over again.
    if (windowShowing_ && !window->backend()) windowShowing_(window, modalFor);
}

void NSApplication::removeWindow(const NSWindow* window) {
    std::erase(order_, window);
    // Released last: this may be the window's last owner.
    std::shared_ptr<NSWindow> released;
    if (auto it = std::find_if(owned_.begin(), owned_.end(), [window](const auto& w) { return w.get() == window; });
        it != owned_.end()) {
        released = std::move(*it);
        owned_.erase(it);
    }
    std::erase_if(windows_, [window](const auto& w) {
        auto locked = w.lock();
        return !locked || locked.get() == window;
    });
}

}  // namespace nvk
