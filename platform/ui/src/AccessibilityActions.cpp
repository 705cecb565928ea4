/*
 * Wraps a view in descriptions that leave its content in place and rewrite the list of
 * accessibility elements gathered from its subtree. The with... functions build these wrappers;
 * applyAccessibility later receives the node and the elements and edits the list in place.
 * Combining folds the whole list into one element, while custom actions and adjustable values
 * touch just the front element, adding one with the node's frame when the list is empty. Wrappers
 * nest, so the order of modifiers decides which list each one sees.
 */
#include "nvk/ui/AccessibilityActions.h"

#include <algorithm>
#include <memory>
#include <ranges>

#include "AccessibilityActionsDesc.h"

namespace nvk::ui {

namespace {

// Skips empty parts so that no stray separator appears: "Save", "" and "Draft" give "Save, Draft".
void appendPart(std::string& out, const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ", ";
    out += part;
}

bool isControl(AccessibilityRole role) {
    return role == AccessibilityRole::button || role == AccessibilityRole::checkBox || role == AccessibilityRole::toggle ||
           role == AccessibilityRole::tab || role == AccessibilityRole::link;
}

// Folds the subtree's elements into one over the node's frame. Hidden ones
// add nothing; the result is hidden only when every one of them was.
class AccessibilityCombineDesc final : public detail::TransparentDesc {
public:
    AccessibilityCombineDesc(View child, AccessibilityChildBehavior behavior)
        : TransparentDesc(std::move(child)), behavior_(behavior) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const AccessibilityCombineDesc&>(o).behavior_ == behavior_;
    }
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        // Contain leaves the elements separate and untouched.
        if (behavior_ == AccessibilityChildBehavior::contain) return;
        AccessibilityElement combined;
        combined.frame = node.frame;
        if (behavior_ == AccessibilityChildBehavior::combineIntoControl) {
            // The frontmost: the last in tree order.
            auto into = std::ranges::find_if(elements | std::views::reverse, [](const AccessibilityElement& e) {
                            return !e.isHidden && e.isEnabled && isControl(e.role);
                        }).base();
            // base() of a reverse iterator points one past the match in forward order, so begin()
            // here means that no enabled, visible control was found, and otherwise one step back
            // reaches it.
            if (into != elements.begin()) {
                // With [text, buttonA, buttonB] the match is buttonB at index 2, and the rotation
                // gives [buttonB, text, buttonA], keeping the order of the others.
                --into;
                // The control leads its own fold; the rest only add their text.
                std::rotate(elements.begin(), into, into + 1);
                combined.frame = elements.front().frame;
                // With its role replaced, another control can't be picked as the lender below, and
                // a text field among the rest no longer makes the result a text field. Flags and
                // custom actions still merge.
                for (auto& e : elements | std::views::drop(1)) e.role = AccessibilityRole::staticText, e.activate = {};
            }
        }
        // all_of is true for an empty list, so the emptiness test keeps a subtree without elements
        // from becoming hidden.
        combined.isHidden = !elements.empty() && std::ranges::all_of(elements, &AccessibilityElement::isHidden);
        bool anyTextField = false, allText = true, anyEnabled = false, anyShown = false;
        // The first control inside lends the element its role, state and
        // press, so a combined toggle still reads as one and flips.
        const AccessibilityElement* control = nullptr;
        for (const auto& e : elements) {
            // Hidden elements are skipped when something visible remains. When all are hidden they
            // are folded anyway, so the hidden result still carries their text and role.
            if (e.isHidden && !combined.isHidden) continue;
            anyShown = true;
            appendPart(combined.label, e.label);
            appendPart(combined.value, e.value);
            if (combined.hint.empty()) combined.hint = e.hint;
            combined.isSelected = combined.isSelected || e.isSelected;
            anyEnabled = anyEnabled || e.isEnabled;
            combined.isSearchField = combined.isSearchField || e.isSearchField;
            combined.actions.insert(combined.actions.end(), e.actions.begin(), e.actions.end());
            // Points into the list, so what is needed from it must be copied before the list is
            // replaced at the end.
            if (!control && isControl(e.role)) control = &e;
            anyTextField = anyTextField || e.role == AccessibilityRole::textField || e.role == AccessibilityRole::textArea;
            combined.isFocusable = combined.isFocusable || e.isFocusable;
            combined.isFocused = combined.isFocused || e.isFocused;
            combined.isBusy = combined.isBusy || e.isBusy;
            allText = allText && e.role == AccessibilityRole::staticText;
        }
        // One enabled element is enough to enable the result; an empty list also gives an enabled
        // element.
        combined.isEnabled = !anyShown || anyEnabled;
        // A text field wins over a control, and a control over plain text. A label beside a toggle
        // gives a toggle, two labels give static text, and an empty list or an image with a label
        // gives a group.
        combined.role = anyTextField          ? AccessibilityRole::textField
                        : control             ? control->role
                        : anyShown && allText ? AccessibilityRole::staticText
                                              : AccessibilityRole::group;
        // A result that reads as a text field takes no press or checked state from a control
        // beside it.
        if (control && !anyTextField) {
            combined.checked = control->checked;
            combined.isExpanded = control->isExpanded;
            combined.hasPopup = control->hasPopup;
            combined.activate = control->activate;
        }
        elements.assign(1, std::move(combined));
    }

private:
    AccessibilityChildBehavior behavior_;
};

// Named actions on the subtree's first element. Closures: a new list is a
// new description.
class AccessibilityCustomActionsDesc final : public detail::TransparentDesc {
public:
    AccessibilityCustomActionsDesc(View child, std::vector<AccessibilityCustomAction> actions)
        : TransparentDesc(std::move(child)), actions_(std::move(actions)) {}
    bool sameParameters(const ViewDesc&) const override { return false; }
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        if (actions_.empty()) return;
        // Without an element there is nothing to carry the actions, so a group covering the node
        // is made for them.
        if (elements.empty()) {
            AccessibilityElement group;
            group.role = AccessibilityRole::group;
            group.frame = node.frame;
            elements.push_back(std::move(group));
        }
        auto& to = elements.front().actions;
        // Appended, so actions set by wrappers further in stay and come first.
        to.insert(to.end(), actions_.begin(), actions_.end());
    }

private:
    std::vector<AccessibilityCustomAction> actions_;
};

// A settable value on the subtree's first element. Its setter is a
// closure: a new one is a new description.
class AccessibilityAdjustableDesc final : public detail::TransparentDesc {
public:
    AccessibilityAdjustableDesc(View child, AccessibilityAdjustableValue value)
        : TransparentDesc(std::move(child)), value_(std::move(value)) {}
    bool sameParameters(const ViewDesc&) const override { return false; }
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        if (elements.empty()) {
            AccessibilityElement element;
            element.frame = node.frame;
            elements.push_back(std::move(element));
        }
        auto& e = elements.front();
        e.role = value_.role;
        // An empty label keeps the one the element already has; role, range, value text and setter
        // are replaced regardless.
        if (!value_.label.empty()) e.label = value_.label;
        e.range = value_.range;
        e.value = value_.valueText;
        e.adjust = value_.adjust;
    }

private:
    AccessibilityAdjustableValue value_;
};

}  // namespace

View withAccessibilityAdjustableValue(View content, AccessibilityAdjustableValue value) {
    return View(detail::makeDesc<AccessibilityAdjustableDesc>(std::move(content), std::move(value)));
}

View withAccessibilityTraits(View content, AccessibilityTraits traits) {
    return View(detail::makeDesc<detail::AccessibilityTraitsDesc>(std::move(content), traits));
}

View withAccessibilityAction(View content, AccessibilityActionKind kind, std::function<void()> action) {
    return View(detail::makeDesc<detail::AccessibilityActionDesc>(std::move(content), kind, std::move(action)));
}

View withAccessibilityActions(View content, std::vector<AccessibilityCustomAction> actions) {
    return View(detail::makeDesc<AccessibilityCustomActionsDesc>(std::move(content), std::move(actions)));
}

View withAccessibilityChildren(View content, AccessibilityChildBehavior behavior) {
    return View(detail::makeDesc<AccessibilityCombineDesc>(std::move(content), behavior));
}

}  // namespace nvk::ui
