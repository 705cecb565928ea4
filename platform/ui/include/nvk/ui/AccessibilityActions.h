#pragma once
// Accessibility traits and named actions of a view's element. A view with
// the modal trait hides every element outside it from accessibility while
// it is shown (the frontmost one wins); the escape action is what an
// assistive technology's escape runs, and what the hosts run for an Escape
// key no view took (ViewGraph::performAccessibilityEscape). A view can also
// make its subtree one element that combines the elements inside it. Main
// thread only.

#include <functional>

#include "nvk/ui/View.h"

namespace nvk::ui {

// Traits added to an element; an empty set adds nothing.
struct AccessibilityTraits {
    bool isModal = false;
    static AccessibilityTraits modal() { return {true}; }
    friend bool operator==(const AccessibilityTraits&, const AccessibilityTraits&) = default;
};

enum class AccessibilityActionKind { escape };

View withAccessibilityTraits(View content, AccessibilityTraits traits);
View withAccessibilityAction(View content, AccessibilityActionKind kind, std::function<void()> action);

// How a view's element relates to the elements of its subtree. `combine`:
// the shown ones fold into one element over the view's frame, reading
// their labels (and values) in order, separated by ", "; it is a button
// when any of them is, static text when all of them are, a group otherwise.
enum class AccessibilityChildBehavior { combine };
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

}  // namespace nvk::ui
