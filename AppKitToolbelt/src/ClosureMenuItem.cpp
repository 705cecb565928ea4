/*
 * A menu item that runs a stored closure when chosen. The base item's action is a small function
 * that casts the item back to this type and calls tapped, which insists on the main thread before
 * running the closure.
 */
#include "nvk/ClosureMenuItem.h"

#include "nvk/MainExecutor.h"

#include <cstdio>
#include <cstdlib>

namespace nvk {

// The action gets the item as an argument instead of capturing it, so the item holds no reference
// to itself.
ClosureMenuItem::ClosureMenuItem(std::string title, std::string keyEquivalent, std::function<void()> closure)
    : NSMenuItem(std::move(title), [](NSMenuItem& self) { static_cast<ClosureMenuItem&>(self).tapped(); },
                 std::move(keyEquivalent)),
      closure_(std::move(closure)) {}

std::shared_ptr<ClosureMenuItem> ClosureMenuItem::make(std::string title, std::string keyEquivalent,
                                                       NSEventModifierFlags keyEquivalentModifierMask, bool isEnabled,
                                                       std::function<void()> closure) {
    auto item = std::shared_ptr<ClosureMenuItem>(
        new ClosureMenuItem(std::move(title), std::move(keyEquivalent), std::move(closure)));
    item->setKeyEquivalentModifierMask(keyEquivalentModifierMask);
    item->setEnabled(isEnabled);
    return item;
}

void ClosureMenuItem::tapped() {
    if (!MainExecutor::isMainThread()) {
        std::fprintf(stderr, "Fatal error: ClosureMenuItem.tapped called off the main thread\n");
        std::abort();
    }
    // An item made with an empty closure does nothing when chosen.
    if (closure_) closure_();
}

}  // namespace nvk
