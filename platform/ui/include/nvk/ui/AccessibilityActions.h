#pragma once
// Accessibility traits and actions of a view's element. A view with the
// modal trait hides every element outside it from accessibility while it
// is shown (the frontmost one wins); the search-field trait marks the
// elements of its subtree as search fields. The escape action is what an
// assistive technology's escape runs, and what the hosts run for an Escape
// key no view took (ViewGraph::performAccessibilityEscape); named actions
// are listed on the element (AccessibilityElement::actions). A view can
// also make its subtree one element that combines the elements inside it.
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "nvk/ui/View.h"

namespace nvk::ui {

// Traits added to an element; an empty set adds nothing.
struct AccessibilityTraits {
    bool isModal = false;
    bool isSearchField = false;
    static AccessibilityTraits modal() { return {.isModal = true}; }
    static AccessibilityTraits searchField() { return {.isSearchField = true}; }
    friend bool operator==(const AccessibilityTraits&, const AccessibilityTraits&) = default;
};

enum class AccessibilityActionKind { escape };

View withAccessibilityTraits(View content, AccessibilityTraits traits);
View withAccessibilityAction(View content, AccessibilityActionKind kind, std::function<void()> action);
// Adds named actions to the subtree's first element (to a group element
// over the view when the subtree has none). An empty list adds nothing, so
// a view can offer an action only sometimes and keep its identity.
View withAccessibilityActions(View content, std::vector<AccessibilityCustomAction> actions);

// Makes the subtree's first element (a group element over the view when
// the subtree has none) a value within `range` that an assistive
// technology can set: `adjust` gets the value asked for, which the view
// limits and applies as a drag or a key would. `valueText` says the value
// in words where a number alone does not.
struct AccessibilityAdjustableValue {
    AccessibilityRole role = AccessibilityRole::slider;
    std::string label;
    AccessibilityRange range;
    std::string valueText;
    std::function<void(double)> adjust;
};
View withAccessibilityAdjustableValue(View content, AccessibilityAdjustableValue value);
inline auto accessibilityAdjustableValue(AccessibilityAdjustableValue value) {
    return decorator([v = std::move(value)](View c) { return withAccessibilityAdjustableValue(std::move(c), v); });
}

// How a view's element relates to the elements of its subtree. `combine`:
// the shown ones fold into one element over the view's frame, reading
// their labels (and values) in order, separated by ", "; it is a text
// field when any of them is, else a button when any of them is, static
// text when all of them are, a group otherwise. It is a search field when
// any of them is, and offers all their named actions. `combineIntoControl`:
// the same, but the element is the frontmost enabled control's (its frame,
// role, state and press), read with the other labels around its own: a
// control that stands for content drawn elsewhere (a minimised panel's
// tab). `contain`: the elements stay as they are.
enum class AccessibilityChildBehavior { combine, combineIntoControl, contain };
View withAccessibilityChildren(View content, AccessibilityChildBehavior behavior);

inline auto accessibilityElement(AccessibilityChildBehavior children) {
    return decorator([children](View c) { return withAccessibilityChildren(std::move(c), children); });
}
inline auto accessibilityAddTraits(AccessibilityTraits traits) {
    return decorator([traits](View c) { return withAccessibilityTraits(std::move(c), traits); });
}
inline auto accessibilityAction(AccessibilityActionKind kind, std::function<void()> action) {
    return decorator([kind, a = std::move(action)](View c) { return withAccessibilityAction(std::move(c), kind, a); });
}
inline auto accessibilityActions(std::vector<AccessibilityCustomAction> actions) {
    return decorator([a = std::move(actions)](View c) { return withAccessibilityActions(std::move(c), a); });
}
inline auto accessibilityAction(std::string named, std::function<void()> action) {
    return accessibilityActions({{std::move(named), std::move(action)}});
}

}  // namespace nvk::ui
