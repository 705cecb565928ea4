#pragma once
// Accessibility attributes kept in the tree. Hosts and tests query them
// (ViewGraph::accessibilityElements); mapping them to AT-SPI is optional.

#include <string>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

enum class AccessibilityRole { none, staticText, button, image, progressIndicator, group };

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
};

const char* toString(AccessibilityRole role);

}  // namespace nvk::ui
