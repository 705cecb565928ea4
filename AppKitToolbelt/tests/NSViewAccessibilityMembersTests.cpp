/*
 * Tests free functions that offer accessibility properties of a view under other names. They read
 * and write the view's own properties, so a value set through one side can be checked on the
 * other.
 */
#include "nvk/NSViewAccessibilityMembers.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace view_accessibility_members_tests {

TEST(NSViewAccessibilityMembers, ElementsReadAsNoneWhenAViewIsAmongTheChildren) {
    auto view = NSView::make();
    EXPECT_EQ(accessibilityElements(*view), std::nullopt);
    auto a = NSAccessibilityElement::make();
    auto b = NSAccessibilityElement::make();
    view->setAccessibilityChildren(std::vector<NSAccessibilityObject>{a, b, NSView::make()});
    // One plain view among the children hides the whole list; the two elements beside it are not
    // returned alone.
    EXPECT_EQ(accessibilityElements(*view), std::nullopt);
    setAccessibilityElements(*view, std::vector{a, b});
    EXPECT_EQ(accessibilityElements(*view), (std::vector{a, b}));
    // An empty list is a list, and none clears it.
    setAccessibilityElements(*view, std::vector<std::shared_ptr<NSAccessibilityElement>>{});
    ASSERT_TRUE(accessibilityElements(*view).has_value());
    EXPECT_TRUE(accessibilityElements(*view)->empty());
    // The callback gets the optional itself and dereferences it, which is valid here because the
    // empty list was set just before.
    modifyAccessibilityElements(*view, [&](auto& elements) { elements->push_back(a); });
    EXPECT_EQ(accessibilityElements(*view), (std::vector{a}));
    setAccessibilityElements(*view, std::nullopt);
    EXPECT_FALSE(view->accessibilityChildren().has_value());
}

TEST(NSViewAccessibilityMembers, LabelHintAndContainer) {
    auto parent = NSView::make();
    auto view = NSView::make();
    // Without a superview there is no container; adding the view to a parent supplies one.
    EXPECT_EQ(accessibilityContainer(*view), std::nullopt);
    parent->addSubview(view);
    EXPECT_EQ(accessibilityContainer(*view), NSAccessibilityObject(parent));
    setIsAccessibilityElement(*view, true);
    EXPECT_TRUE(isAccessibilityElement(*view));
    setAccessibilityHint(*view, "Starts the installation");
    // The hint is stored as the view's help text.
    EXPECT_EQ(view->accessibilityHelp(), "Starts the installation");
    setAccessibilityHint(*view, std::nullopt);
    EXPECT_EQ(accessibilityHint(*view), std::nullopt);
    setAccessibilityLabel(*view, "Install");
    // The label must be set beforehand, since the callback appends to the value inside the
    // optional.
    modifyAccessibilityLabel(*view, [](auto& label) { *label += " now"; });
    EXPECT_EQ(accessibilityLabel(*view), "Install now");
}

}  // namespace view_accessibility_members_tests
