#pragma once
// A menu item that runs a closure when chosen: the item is its own target
// and its action is tapped(). Main thread only.

#include "nvk/NSMenu.h"

#include <functional>
#include <memory>
#include <string>

namespace nvk {

class ClosureMenuItem final : public NSMenuItem {
public:
    static std::shared_ptr<ClosureMenuItem> make(std::string title, std::string keyEquivalent,
                                                 NSEventModifierFlags keyEquivalentModifierMask, bool isEnabled,
                                                 std::function<void()> closure);

    const std::function<void()>& closure() const { return closure_; }
    // Runs the closure. Menu actions arrive on the main thread; a call from
    // any other thread is a programming error and stops the process.
    void tapped();

private:
    ClosureMenuItem(std::string title, std::string keyEquivalent, std::function<void()> closure);
    std::function<void()> closure_;
};

}  // namespace nvk
