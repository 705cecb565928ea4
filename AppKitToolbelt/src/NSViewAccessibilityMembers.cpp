/*
 * Offers accessibility properties of NSView as free functions, with a getter and setter for most
 * and a modify function for label, hint and elements. Each modify function reads the value, lets
 * the callback change the copy in place and writes it back through the setter, even if nothing
 * changed.
 */
#include "nvk/NSViewAccessibilityMembers.h"

namespace nvk {

bool isAccessibilityElement(const NSView& view) { return view.isAccessibilityElement(); }
void setIsAccessibilityElement(NSView& view, bool isElement) { view.setAccessibilityElement(isElement); }
std::optional<std::string> accessibilityLabel(const NSView& view) { return view.accessibilityLabel(); }
void setAccessibilityLabel(NSView& view, std::optional<std::string> label) { view.setAccessibilityLabel(std::move(label)); }
// The hint is stored as the view's accessibility help, so setting one replaces the other.
std::optional<std::string> accessibilityHint(const NSView& view) { return view.accessibilityHelp(); }
void setAccessibilityHint(NSView& view, std::optional<std::string> hint) { view.setAccessibilityHelp(std::move(hint)); }

std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>> accessibilityElements(const NSView& view) {
    const auto& children = view.accessibilityChildren();
    if (!children) return std::nullopt;
    std::vector<std::shared_ptr<NSAccessibilityElement>> elements;
    elements.reserve(children->size());
    for (const auto& child : *children) {
        const auto* element = std::get_if<std::shared_ptr<NSAccessibilityElement>>(&child);
        // The result is all or nothing: one child of another kind makes the whole list nullopt
        // instead of being left out. An empty child list still gives an empty vector, not nullopt.
        if (!element) return std::nullopt;
        elements.push_back(*element);
    }
    return elements;
}

void setAccessibilityElements(NSView& view,
                              std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>> elements) {
    // Passing nullopt removes the explicit child list, while an empty vector sets a list with no
    // children.
    if (!elements) {
        view.setAccessibilityChildren(std::nullopt);
        return;
    }
    // The range constructor wraps each element pointer in the broader child type that the view
    // stores.
    std::vector<NSAccessibilityObject> children(elements->begin(), elements->end());
    view.setAccessibilityChildren(std::move(children));
}

std::optional<NSAccessibilityObject> accessibilityContainer(const NSView& view) { return view.accessibilityParent(); }

void modifyAccessibilityLabel(NSView& view, const std::function<void(std::optional<std::string>&)>& change) {
    auto label = accessibilityLabel(view);
    change(label);
    setAccessibilityLabel(view, std::move(label));
}

void modifyAccessibilityHint(NSView& view, const std::function<void(std::optional<std::string>&)>& change) {
    auto hint = accessibilityHint(view);
    change(hint);
    setAccessibilityHint(view, std::move(hint));
}

void modifyAccessibilityElements(
    NSView& view, const std::function<void(std::optional<std::vector<std::shared_ptr<NSAccessibilityElement>>>&)>& change) {
    auto elements = accessibilityElements(view);
    // The callback sees nullopt both when no children are set and when some child is not an
    // NSAccessibilityElement. Whatever it leaves there becomes the new child list.
    change(elements);
    setAccessibilityElements(view, std::move(elements));
}

}  // namespace nvk
