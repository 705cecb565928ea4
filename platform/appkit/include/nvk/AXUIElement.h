#pragma once
// Accessibility elements of other applications (and of our own windows),
// in the platform's untyped, error-coded form: an element answers attribute
// reads with an AXError code and a value of one of a few kinds (CFValue).
// The element is a handle on a backend: AT-SPI (AXUIElementCreateApplication,
// ATSPIElement.h) or an in-memory element for tests (AXFakeElement.h).
// Calls are synchronous and may run on any thread; a backend's own thread
// rules are in its header.

#include "nvk/Geometry.h"
#include "nvk/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

using AXError = std::int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorParameterizedAttributeUnsupported = -25213;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

// A location and length in a text, in characters.
struct CFRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const CFRange&, const CFRange&) = default;
};

enum class AXValueType : std::int32_t { illegal = 0, cgPoint = 1, cgSize = 2, cgRect = 3, cfRange = 4, axError = 5 };

// A wrapped geometry, range or error value. `type` may name a kind this
// layer does not know (any other raw number); unwrapping then fails.
class AXValue {
public:
    using Payload = std::variant<std::monostate, Point, Size, Rect, CFRange, AXError>;
    AXValue(std::int32_t type, Payload payload) : type_(type), payload_(std::move(payload)) {}

    std::int32_t type() const { return type_; }
    const Payload& payload() const { return payload_; }
    friend bool operator==(const AXValue&, const AXValue&) = default;

private:
    std::int32_t type_;
    Payload payload_;
};

// AXValueCreate: none when the kind cannot be wrapped.
std::optional<AXValue> AXValueCreate(AXValueType type, AXValue::Payload payload);
inline std::int32_t AXValueGetType(const AXValue& v) { return v.type(); }
// AXValueGetValue: false when the value is not of the asked kind.
template <class T>
bool AXValueGetValue(const AXValue& v, T& out) {
    if (const T* p = std::get_if<T>(&v.payload())) {
        out = *p;
        return true;
    }
    return false;
}

class AXUIElement;

struct CFNumber {
    double value = 0;
    friend bool operator==(const CFNumber&, const CFNumber&) = default;
};
// A value of a kind the conversions do not know (a date, data...).
struct CFOther {
    std::string typeName;
    friend bool operator==(const CFOther&, const CFOther&) = default;
};

class AXElementBackend;

// A handle on one element; copies refer to the same element.
class AXUIElement {
public:
    explicit AXUIElement(std::shared_ptr<AXElementBackend> backend) : backend_(std::move(backend)) {}
    AXElementBackend& backend() const { return *backend_; }
    const std::shared_ptr<AXElementBackend>& backendPtr() const { return backend_; }
    friend bool operator==(const AXUIElement& a, const AXUIElement& b);

private:
    std::shared_ptr<AXElementBackend> backend_;
};

using CFValue = std::variant<std::string, CFNumber, bool, URL, AXUIElement, std::vector<AXUIElement>, AXValue, CFOther>;

class AXElementBackend {
public:
    virtual ~AXElementBackend() = default;
    virtual AXError copyAttributeValue(const std::string& attribute, std::optional<CFValue>& value) const = 0;
    virtual AXError copyParameterizedAttributeValue(const std::string& attribute, const CFValue& parameter,
                                                    std::optional<CFValue>& value) const = 0;
    virtual AXError setAttributeValue(const std::string& attribute, const CFValue& value) = 0;
    virtual AXError copyElementAtPosition(float x, float y, std::optional<AXUIElement>& element) const = 0;
    virtual AXError windowID(std::uint32_t& window) const = 0;
    // Identity: two handles on the same platform object are equal.
    virtual bool isSame(const AXElementBackend& other) const { return this == &other; }
};

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute,
                                      std::optional<CFValue>& value);
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                   const CFValue& parameter, std::optional<CFValue>& value);
AXError AXUIElementSetAttributeValue(const AXUIElement& element, const std::string& attribute,
                                     const CFValue& value);
AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y,
                                         std::optional<AXUIElement>& element);
AXError _AXUIElementGetWindow(const AXUIElement& element, std::uint32_t& window);

}  // namespace nvk
