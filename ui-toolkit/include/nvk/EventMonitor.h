#pragma once
// An application-wide local event monitor installed while a view is on
// screen: its action sees each event of the mask's types before the
// application dispatches it, and consumes it (true) or lets it go on
// (false). Installed on appear (replacing, and so removing, one installed
// earlier), removed at once on disappear, and removed on the next main
// turn after the view is dismantled. The action is the one current at
// installation. The monitor holds its view weakly: once the view has left
// the tree an event that still reaches the monitor goes on untouched.
//
// onKeyDown adds a key-down hook for a fixed set of keys named by their
// virtual key codes: an event matches when its key code is the key's and,
// unless modifiers are ignored, every given modifier is held (others may
// be too). The plain form consumes every match; the other lets its action
// decide. Main thread only.

#include "nvk/NSEvent.h"
#include "nvk/ui/View.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

namespace nvk {

enum class KeyboardKey : std::uint16_t {
    returnKey = 36,
    tab = 48,
    space = 49,
    backspace = 51,
    escape = 53,
    home = 115,
    end = 119,
    leftArrow = 123,
    rightArrow = 124,
    downArrow = 125,
    upArrow = 126,
};

// None for codes outside the table (the keypad's Enter, 76, among them).
std::optional<KeyboardKey> keyboardKeyFromRawValue(int rawValue);
constexpr std::uint16_t rawValue(KeyboardKey key) { return static_cast<std::uint16_t>(key); }

// Whether a key-down event is that key with those modifiers.
bool keyDownMatches(const NSEvent& event, KeyboardKey key, NSEventModifierFlags modifiers, bool ignoresModifiers);

using EventMonitorAction = std::function<bool(const NSEvent&)>;
ui::View withEventMonitor(ui::View content, std::uint64_t eventMask, EventMonitorAction action);
inline auto onEvent(std::uint64_t eventMask, EventMonitorAction action) {
    return ui::decorator([eventMask, action = std::move(action)](ui::View c) {
        return withEventMonitor(std::move(c), eventMask, action);
    });
}

ui::View withKeyDownAction(ui::View content, KeyboardKey key, NSEventModifierFlags modifiers, bool ignoresModifiers,
                           std::function<bool()> action);
// action: returns whether it handled the key (consumed), or returns nothing
// and so consumes every match.
template <class F>
auto onKeyDown(KeyboardKey key, NSEventModifierFlags modifiers, bool ignoresModifiers, F action) {
    std::function<bool()> handled;
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        handled = [action = std::move(action)]() mutable {
            action();
            return true;
        };
    } else {
        handled = std::move(action);
    }
    return ui::decorator([key, modifiers, ignoresModifiers, handled = std::move(handled)](ui::View c) {
        return withKeyDownAction(std::move(c), key, modifiers, ignoresModifiers, handled);
    });
}

}  // namespace nvk
