#pragma once
// Keyboard input: focus and shortcuts.
//
// Hosts deliver key presses to ViewGraph::keyDown. The focused view's
// key-press handlers see the key first; then the frontmost enabled
// keyboard shortcut in the window that matches runs the button it is
// attached to (Return and Escape by the layer rule, keyboardLayer()). Tab moves
// focus between focusable views. The shortcut key of the platform (the
// "command" modifier) is Control here.

#include <functional>
#include <string>

#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class EventModifiers : unsigned { none = 0, shift = 1, control = 2, option = 4, command = control };
constexpr EventModifiers operator|(EventModifiers a, EventModifiers b) {
    return static_cast<EventModifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A key by what it types ("a", ",") or by name for the keys that type
// nothing: "return", "escape", "tab", "space", "delete", "up", "down",
// "left", "right", "home", "end".
struct KeyEquivalent {
    std::string key;
    static KeyEquivalent returnKey() { return {"return"}; }
    static KeyEquivalent escape() { return {"escape"}; }
    static KeyEquivalent tab() { return {"tab"}; }
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

struct KeyPressEvent {
    KeyEquivalent key;
    EventModifiers modifiers = EventModifiers::none;
    friend bool operator==(const KeyPressEvent&, const KeyPressEvent&) = default;
};

struct KeyboardShortcut {
    KeyEquivalent key;
    EventModifiers modifiers = EventModifiers::command;
    // Return, and Escape: the default and cancel buttons of a window.
    static KeyboardShortcut defaultAction() { return {KeyEquivalent::returnKey(), EventModifiers::none}; }
    static KeyboardShortcut cancelAction() { return {KeyEquivalent::escape(), EventModifiers::none}; }
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// Runs the button (or tap handler) inside the view when the shortcut is
// pressed anywhere in its window, unless the view is disabled.
View withKeyboardShortcut(View content, KeyboardShortcut shortcut);
inline auto keyboardShortcut(KeyboardShortcut shortcut) {
    return decorator([shortcut](View c) { return withKeyboardShortcut(std::move(c), shortcut); });
}
inline auto keyboardShortcut(std::string key, EventModifiers modifiers = EventModifiers::command) {
    return keyboardShortcut(KeyboardShortcut{KeyEquivalent{std::move(key)}, modifiers});
}

// Marks the view as a layer of the keyboard: a sheet drawn over a page, a
// pane. Return and Escape belong to the layer that holds the keyboard (the
// one the focus is in; the frontmost where focus rests nowhere): the
// focused control when it is the default (cancel) action, else the layer's
// frontmost one, and nothing while that one is disabled; only a layer with
// no such action lets the key go to the other shown layers' enabled ones,
// frontmost first. The page and a view with the modal trait are layers of
// their own.
View withKeyboardLayer(View content);
inline auto keyboardLayer() {
    return decorator([](View c) { return withKeyboardLayer(std::move(c)); });
}

// Makes the view take focus (by Tab, or by a click on it). A focused view
// draws a focus ring unless focus effects are disabled below it.
View withFocusable(View content, bool focusable, std::optional<Binding<bool>> focused);
inline auto focusable(bool isFocusable = true) {
    return decorator([isFocusable](View c) { return withFocusable(std::move(c), isFocusable, std::nullopt); });
}
// Keeps `binding` true while the view has focus; setting it focuses or
// unfocuses the view. Implies focusable.
inline auto focused(Binding<bool> binding) {
    return decorator([binding](View c) { return withFocusable(std::move(c), true, binding); });
}
struct FocusEffectDisabledKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
View withFocusEffectDisabled(View content, bool disabled);
inline auto focusEffectDisabled(bool disabled = true) {
    return decorator([disabled](View c) { return withFocusEffectDisabled(std::move(c), disabled); });
}

// The focus ring drawn around the view whether or not it has focus: for
// pictures of a control's focused state (a gallery, documentation).
View withFocusRing(View content);
inline auto focusRing() {
    return decorator([](View c) { return withFocusRing(std::move(c)); });
}

// The box drawn around a text field (its padding, border and icons): a
// press anywhere in it that nothing inside takes (a button, a gesture, a
// focusable view) goes to the embedded field within, at the field's point
// nearest the press, as a click into the field would.
View withTextFieldBox(View content);
inline auto textFieldBox() {
    return decorator([](View c) { return withTextFieldBox(std::move(c)); });
}

// Key presses while the view (or a view inside it) has focus; return true
// when handled.
View keyPressHandled(View content, std::function<bool(const KeyPressEvent&)> action);
inline auto onKeyPress(std::function<bool(const KeyPressEvent&)> action) {
    return decorator([a = std::move(action)](View c) { return keyPressHandled(std::move(c), a); });
}

}  // namespace nvk::ui
