#pragma once
// Typed reads and writes of accessibility element attributes. One
// conversion turns the platform's error-coded, untyped results into
// optional typed values or thrown errors; the read-outs turn every error
// into none. Stateless; any thread.

#include "nvk/AXUIElement.h"
#include "nvk/Error.h"
#include "nvk/KnownAXRole.h"

#include <functional>
#include <set>
#include <string>

namespace nvk {

// A failed platform call, with its code unchanged.
struct AXCallError {
    static constexpr const char* errorDomain = "AppKitToolbelt.AXCallError";
    AXError error = kAXErrorSuccess;
    std::int64_t errorCode() const { return error; }
    friend bool operator==(const AXCallError&, const AXCallError&) = default;
};

// A result that cannot be converted.
struct AXCopyAttributeError {
    static constexpr const char* errorDomain = "AppKitToolbelt.AXCopyAttributeError";
    enum class Case { valueTypeIllegal, valueTypeAXError, failedToConvert };
    Case kind = Case::failedToConvert;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
    friend bool operator==(const AXCopyAttributeError&, const AXCopyAttributeError&) = default;
};

// The wanted types: std::string, std::int64_t, double, bool, URL,
// AXUIElement, std::vector<AXUIElement>, Point, Size, Rect, CFRange.
template <class T>
std::optional<T> convertAttributeResult(AXError error, const std::optional<CFValue>& value);

template <class T>
std::optional<T> copyAttributeValue(const AXUIElement& element, const std::string& attribute) {
    std::optional<CFValue> value;
    const AXError error = AXUIElementCopyAttributeValue(element, attribute, value);
    return convertAttributeResult<T>(error, value);
}
// The non-throwing form: none where the other throws.
template <class T>
std::optional<T> copyAttributeValueOrNone(const AXUIElement& element, const std::string& attribute) noexcept {
    try {
        return copyAttributeValue<T>(element, attribute);
    } catch (const Error&) {
        return std::nullopt;
    }
}
template <class T>
std::optional<T> copyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                 const CFValue& parameter) {
    std::optional<CFValue> value;
    const AXError error = AXUIElementCopyParameterizedAttributeValue(element, attribute, parameter, value);
    return convertAttributeResult<T>(error, value);
}
template <class T>
std::optional<T> copyParameterizedAttributeValueOrNone(const AXUIElement& element, const std::string& attribute,
                                                       const CFValue& parameter) noexcept {
    try {
        return copyParameterizedAttributeValue<T>(element, attribute, parameter);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Throw AXCallError on a non-zero result.
void setAttribute(const AXUIElement& element, const std::string& attribute, bool value);
void setAttribute(const AXUIElement& element, const std::string& attribute, const std::string& value);

namespace AXElement {

std::optional<URL> url(const AXUIElement& e);
std::optional<KnownAXRole> role(const AXUIElement& e);
std::optional<KnownAXSubrole> subrole(const AXUIElement& e);
std::vector<AXUIElement> windows(const AXUIElement& e);
std::optional<std::string> title(const AXUIElement& e);
std::vector<AXUIElement> children(const AXUIElement& e);
std::optional<std::string> document(const AXUIElement& e);
std::optional<AXUIElement> parent(const AXUIElement& e);
std::optional<AXUIElement> verticalScrollBar(const AXUIElement& e);
std::optional<AXUIElement> horizontalScrollBar(const AXUIElement& e);
std::optional<AXUIElement> focusedUIElement(const AXUIElement& e);
std::optional<std::string> value(const AXUIElement& e);
std::optional<double> numericValue(const AXUIElement& e);
std::optional<CFRange> selectedTextRange(const AXUIElement& e);
std::optional<std::string> selectedText(const AXUIElement& e);
std::optional<std::string> elementDescription(const AXUIElement& e);
std::optional<std::string> identifier(const AXUIElement& e);
std::optional<Point> position(const AXUIElement& e);
std::optional<Size> size(const AXUIElement& e);
std::optional<Rect> frame(const AXUIElement& e);
std::optional<std::uint32_t> windowID(const AXUIElement& e);
// The text, windowed when it is longer than kTextWindowThreshold
// characters: at most the selection plus twice the threshold, starting the
// threshold before the selection.
std::optional<std::string> textContent(const AXUIElement& e);
inline constexpr std::int64_t kTextWindowThreshold = 80000;

// The first ancestor (the receiver excluded) that satisfies the predicate;
// none when the parent chain ends or comes back to an element already seen.
std::optional<AXUIElement> firstAncestor(const AXUIElement& e, const std::function<bool(const AXUIElement&)>& where);
// The web area at the centre of `e`, searched at most kWebAreaSearchLimit
// elements up from the element the application hits there. Throws
// AXCallError when the hit test fails.
std::optional<AXUIElement> webAreaAtCenter(const AXUIElement& e, const AXUIElement& application);
inline constexpr int kWebAreaSearchLimit = 50;

const std::set<std::string>& manualAccessibilityBundleIdentifiers();
const std::set<std::string>& enhancedUserInterfaceBundleIdentifiers();
// Switches on the accessibility tree of applications that build it only on
// request; `application` is the application's element.
void enableAccessibility(const AXUIElement& application, const std::string& bundleIdentifier);
// Reads the Boolean attribute and sets it to true unless it already is
// (always with `force`). Read errors throw unless ignored.
void ensureBoolAttributeTrue(const AXUIElement& e, const std::string& attribute, bool ignoringReadErrors, bool force);

}  // namespace AXElement

}  // namespace nvk
