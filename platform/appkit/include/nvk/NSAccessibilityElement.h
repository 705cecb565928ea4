#pragma once
// Accessibility objects that are not views, and the accessibility protocol
// members of views (NSView::accessibility()). A children list may mix
// elements and views. Main thread only, like the views.

#include "nvk/Geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

class NSView;
class NSAccessibilityElement;

// An accessibility child or parent: an element or a view.
using NSAccessibilityObject = std::variant<std::shared_ptr<NSAccessibilityElement>, std::shared_ptr<NSView>>;

class NSAccessibilityElement {
public:
    static std::shared_ptr<NSAccessibilityElement> make() { return std::make_shared<NSAccessibilityElement>(); }
    virtual ~NSAccessibilityElement() = default;

    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> help;
    Rect frame;
    std::weak_ptr<NSView> parentView;
    std::weak_ptr<NSAccessibilityElement> parentElement;
};

// The accessibility protocol state a view carries.
struct NSViewAccessibility {
    bool isElement = false;
    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> help;
    // None: the view reports no children list.
    std::optional<std::vector<NSAccessibilityObject>> children;
    // None: the superview.
    std::optional<NSAccessibilityObject> parent;
};

}  // namespace nvk
