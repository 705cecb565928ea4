/*
 * Forwards the C-style accessibility calls to whichever backend an element holds, so callers need
 * not know which kind it is. Output values are emptied before the backend runs, and its error code
 * is returned unchanged. Equality and the creation of typed values are settled here.
 */
#include "nvk/AXUIElement.h"

namespace nvk {

bool operator==(const AXUIElement& a, const AXUIElement& b) {
    if (a.backend_ == b.backend_) return true;
    // Both being empty was caught above, so an empty element never equals a filled one.
    if (!a.backend_ || !b.backend_) return false;
    return a.backend_->isSame(*b.backend_);
}

// Gives a value only if the payload's type matches the tag: cgSize with a Point yields nullopt,
// and the illegal tag always does.
std::optional<AXValue> AXValueCreate(AXValueType type, AXValue::Payload payload) {
    auto fits = [&]() {
        switch (type) {
        case AXValueType::cgPoint: return std::holds_alternative<Point>(payload);
        case AXValueType::cgSize: return std::holds_alternative<Size>(payload);
        case AXValueType::cgRect: return std::holds_alternative<Rect>(payload);
        case AXValueType::cfRange: return std::holds_alternative<CFRange>(payload);
        case AXValueType::axError: return std::holds_alternative<AXError>(payload);
        case AXValueType::illegal: return false;
        }
        return false;
    };
    if (!fits()) return std::nullopt;
    return AXValue(static_cast<std::int32_t>(type), std::move(payload));
}

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute,
                                      std::optional<CFValue>& value) {
    // Keeps a result from an earlier call from being mistaken for this one's when the backend
    // fails.
    value.reset();
    return element.backend().copyAttributeValue(attribute, value);
}

AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                   const CFValue& parameter, std::optional<CFValue>& value) {
    value.reset();
    return element.backend().copyParameterizedAttributeValue(attribute, parameter, value);
}

AXError AXUIElementSetAttributeValue(const AXUIElement& element, const std::string& attribute,
                                     const CFValue& value) {
    return element.backend().setAttributeValue(attribute, value);
}

AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y,
                                         std::optional<AXUIElement>& element) {
    element.reset();
    return application.backend().copyElementAtPosition(x, y, element);
}

AXError _AXUIElementGetWindow(const AXUIElement& element, std::uint32_t& window) {
    // Here the output is not cleared first, so window is meaningful only on success.
    return element.backend().windowID(window);
}

}  // namespace nvk
