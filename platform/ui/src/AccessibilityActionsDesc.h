#pragma once
// The descriptions behind accessibilityAddTraits and accessibilityAction,
// which the graph finds when it gathers elements and runs an escape. The
// search-field trait marks the elements of the subtree.

#include <functional>

#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/DescSupport.h"

namespace nvk::ui::detail {

class AccessibilityTraitsDesc final : public TransparentDesc {
public:
    AccessibilityTraitsDesc(View child, AccessibilityTraits traits) : TransparentDesc(std::move(child)), traits_(traits) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const AccessibilityTraitsDesc&>(o).traits_ == traits_;
    }
    const AccessibilityTraits& traits() const { return traits_; }
    void applyAccessibility(const Node&, std::vector<AccessibilityElement>& elements) const override {
        if (traits_.isSearchField)
            for (auto& e : elements) e.isSearchField = true;
    }

private:
    AccessibilityTraits traits_;
};

class AccessibilityActionDesc final : public TransparentDesc {
public:
    AccessibilityActionDesc(View child, AccessibilityActionKind kind, std::function<void()> action)
        : TransparentDesc(std::move(child)), kind_(kind), action_(std::move(action)) {}
    // Actions are closures: a new one is a new description.
    bool sameParameters(const ViewDesc&) const override { return false; }
    AccessibilityActionKind actionKind() const { return kind_; }
    const std::function<void()>& action() const { return action_; }

private:
    AccessibilityActionKind kind_;
    std::function<void()> action_;
};

}  // namespace nvk::ui::detail
