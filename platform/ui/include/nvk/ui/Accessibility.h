#pragma once
// Accessibility attributes kept in the tree. Hosts and tests query them
// (ViewGraph::accessibilityElements); mapping them to AT-SPI is optional.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

// textField: one line of editable text; textArea: several. checkBox and
// toggle (a switch or a button that stays pressed) carry a checked state,
// tab a selected one. splitter: the movable divider between two panes, its
// value the divider's place; slider: a control setting a value in a range.
enum class AccessibilityRole {
    none,
    staticText,
    button,
    image,
    progressIndicator,
    group,
    textField,
    textArea,
    checkBox,
    toggle,
    tab,
    link,
    splitter,
    slider
};

enum class AccessibilityCheckedState { none, unchecked, checked, mixed };

// An action offered by name ("Clear") beside the element's activation.
struct AccessibilityCustomAction {
    std::string name;
    std::function<void()> perform;
};

// A value within bounds (a progress indicator's fraction done).
struct AccessibilityRange {
    double current = 0;
    double minimum = 0;
    double maximum = 1;
    friend bool operator==(const AccessibilityRange&, const AccessibilityRange&) = default;
};

struct AccessibilityElement {
    AccessibilityRole role = AccessibilityRole::none;
    std::string label;
    std::string value;
    std::string identifier;
    // What activating the element does ("Tap to toggle").
    std::string hint;
    // The value as a number within bounds, where it is one; `value` then
    // says it in words ("40%").
    std::optional<AccessibilityRange> range;
    bool isHidden = false;
    // The selected trait.
    bool isSelected = false;
    bool isEnabled = true;
    Rect frame;
    // The search-field trait: a text field whose text is a query.
    bool isSearchField = false;
    // Named actions, in the order they were added.
    std::vector<AccessibilityCustomAction> actions;
    // Toggles and checkboxes: on, off or mixed; none for other elements.
    AccessibilityCheckedState checked = AccessibilityCheckedState::none;
    // Disclosure controls: whether the content is shown.
    std::optional<bool> isExpanded;
    // Working on something: a spinning progress display, a control whose
    // task runs.
    bool isBusy = false;
    // Pressing it opens a menu (a menu button, a pop-up picker).
    bool hasPopup = false;
    // A control in the keyboard order, and the one that holds focus.
    bool isFocusable = false;
    bool isFocused = false;
    // What pressing the element does (a button's action); none when it
    // cannot be pressed.
    std::function<void()> activate;
    // Sets `range`'s current value (an assistive technology's set-value);
    // none when the value cannot be set. The element's view limits it.
    std::function<void(double)> adjust;
};

const char* toString(AccessibilityRole role);

}  // namespace nvk::ui
