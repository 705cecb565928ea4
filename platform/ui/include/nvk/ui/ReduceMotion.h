#pragma once
// The user asked for less motion: animated views jump to where they end.
// The GTK host sets it from the desktop's animation setting; it is off
// unless a host or a view sets it.

namespace nvk::ui {

struct AccessibilityReduceMotionKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};

}  // namespace nvk::ui
