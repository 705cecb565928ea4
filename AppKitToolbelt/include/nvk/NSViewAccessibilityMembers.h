#pragma once
// Shared view code's accessibility terms on AppKit views: label, hint,
// child elements and container. Nothing is cached; main thread only.

#include "nvk/NSView.h"

#include <functional>

namespace nvk {

bool isAccessibilityElement(const NSView& view);
void setIsAccessibilityElement(NSView& view, bool isElement);
std::optional<std::string> accessibilityLabel(const NSView& view);
void setAccessibilityLabel(NSView& view, std::optional<std::string> label);
// The platform's help text.
std::optional<std::string> accessibilityHint(const NSView& view);
void setAccessibilityHint(NSView& view, std::optional<std::string> hint);
// None when the view reports no children, or when any child is not an
// element (a view among the children reads as none).
std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>> accessibilityElements(const NSView& view);
// None sets no children; a list sets exactly those, in order.
void setAccessibilityElements(NSView& view, std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>> elements);
std::optional<NSAccessibilityObject> accessibilityContainer(const NSView& view);

// In-place modification: read, change, write back through the writer.
void modifyAccessibilityLabel(NSView& view, const std::function<void(std::optional<std::string>&)>& change);
void modifyAccessibilityHint(NSView& view, const std::function<void(std::optional<std::string>&)>& change);
void modifyAccessibilityElements(
    NSView& view, const std::function<void(std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>>&)>& change);

}  // namespace nvk
