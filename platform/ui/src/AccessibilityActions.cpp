#include "nvk/ui/AccessibilityActions.h"

#include <memory>

#include "AccessibilityActionsDesc.h"

namespace nvk::ui {

View withAccessibilityTraits(View content, AccessibilityTraits traits) {
    return View(std::make_shared<detail::AccessibilityTraitsDesc>(std::move(content), traits));
}

View withAccessibilityAction(View content, AccessibilityActionKind kind, std::function<void()> action) {
    return View(std::make_shared<detail::AccessibilityActionDesc>(std::move(content), kind, std::move(action)));
}

}  // namespace nvk::ui
