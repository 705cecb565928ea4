#pragma once
// Accessibility attributes kept in the tree. Hosts and tests query them
// (ViewGraph::accessibilityElements); mapping them to AT-SPI is optional.

#include <functional>
#include <string>
#include <vector>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

enum class AccessibilityRole { none, staticText, button, image, progressIndicator, group, textField };

// An action offered by name ("Clear") beside the element's activation.
struct AccessibilityCustomAction {
    std::string name;
    std::function<void()> perform;
};

struct AccessibilityElement {
    AccessibilityRole role = AccessibilityRole::none;
    std::string label;
    std::string value;
    std::string identifier;
    // What activating the element does ("Tap to toggle").
    std::string hint;
    bool isHidden = false;
    // The selected trait.
    bool isSelected = false;
    bool isEnabled = true;
    Rect frame;
    // The search-field trait: a text field whose text is a query.
    bool isSearchField = false;
    // Named actions, in the order they were added.
    std::vector<AccessibilityCustomAction> actions;
};

const char* toString(AccessibilityRole role);

}  // namespace nvk::ui
