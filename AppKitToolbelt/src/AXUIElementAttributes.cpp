/*
 * Reads, converts and writes attributes of accessibility elements that other processes answer for,
 * so each answer is checked before use. Raw results go through convertAttributeResult, which tries
 * a direct conversion first, then unwraps an AXValue, and keeps apart three outcomes: a value,
 * none, and a raised error. The AXElement functions sit on top: plain readers ask for one
 * attribute as one type, while textContent, firstAncestor and webAreaAtCenter combine several
 * readers. ensureBoolAttributeTrue and enableAccessibility switch an application's accessibility
 * tree on, which they do by bundle identifier. No element state is cached, so two reads in a row
 * may disagree.
 */
#include "nvk/AXUIElementAttributes.h"

#include <algorithm>
#include <cmath>

namespace nvk {
namespace ax_attributes {

// A value that converts directly to T, or none.
template <class T>
std::optional<T> direct(const CFValue& v) {
    // The branches are chosen at compile time because the last one calls get_if with T itself,
    // which compiles only when T is one of CFValue's alternatives. A new result type that is not
    // an alternative needs its own branch.
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (const auto* n = std::get_if<CFNumber>(&v)) {
            // Another process's number: only values an int64 holds convert
            // (2^63 is exact as a double; casting from at or beyond it is
            // undefined).
            constexpr double kLimit = 9223372036854775808.0;
            // NaN fails both comparisons and gives none. A fraction is cut towards zero: 3.7 reads
            // as 3 and -3.7 as -3.
            if (n->value >= -kLimit && n->value < kLimit) return static_cast<std::int64_t>(n->value);
        }
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        if (const auto* n = std::get_if<CFNumber>(&v)) return n->value;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, Point> || std::is_same_v<T, Size> || std::is_same_v<T, Rect> ||
                         std::is_same_v<T, CFRange>) {
        // Geometry and ranges arrive inside an AXValue, so none here sends convertAttributeResult
        // on to its unwrapping step.
        return std::nullopt;
    } else {
        if (const auto* t = std::get_if<T>(&v)) return *t;
        return std::nullopt;
    }
}

// T is the type the caller wants and U the type the wrapper says it holds. Extraction comes first,
// so a wrapper that cannot be read raises even when T and U differ; a readable one of another type
// gives none. Asking for a Point where a Size is wrapped is therefore no value, not an error.
template <class T, class U>
std::optional<T> unwrapped(const AXValue& wrapped) {
    U out{};
    if (!AXValueGetValue(wrapped, out)) raise(AXCopyAttributeError{AXCopyAttributeError::Case::failedToConvert});
    if constexpr (std::is_same_v<T, U>) {
        return out;
    } else {
        return std::nullopt;
    }
}

}  // namespace ax_attributes

// None covers four cases: the element reports no value, success comes without a value, the value
// has a plain type other than T, or it wraps another readable type. Asking for a string where a
// number is stored gives none. Call errors and wrappers that are illegal, hold an error or have an
// unknown type raise.
template <class T>
std::optional<T> convertAttributeResult(AXError error, const std::optional<CFValue>& value) {
    using namespace ax_attributes;
    if (error != kAXErrorSuccess) {
        if (error == kAXErrorNoValue) return std::nullopt;
        raise(AXCallError{error});
    }
    if (!value) return std::nullopt;
    if (auto converted = direct<T>(*value)) return converted;
    const auto* wrapped = std::get_if<AXValue>(&*value);
    if (!wrapped) return std::nullopt;
    // The type is compared as a raw integer so that numbers outside the enumeration reach default.
    // The raising cases have no break and rely on raise not returning; otherwise illegal would run
    // on into the point case.
    switch (AXValueGetType(*wrapped)) {
    case static_cast<std::int32_t>(AXValueType::illegal):
        raise(AXCopyAttributeError{AXCopyAttributeError::Case::valueTypeIllegal});
    case static_cast<std::int32_t>(AXValueType::cgPoint): return unwrapped<T, Point>(*wrapped);
    case static_cast<std::int32_t>(AXValueType::cgSize): return unwrapped<T, Size>(*wrapped);
    case static_cast<std::int32_t>(AXValueType::cgRect): return unwrapped<T, Rect>(*wrapped);
    case static_cast<std::int32_t>(AXValueType::cfRange): return unwrapped<T, CFRange>(*wrapped);
    case static_cast<std::int32_t>(AXValueType::axError):
        raise(AXCopyAttributeError{AXCopyAttributeError::Case::valueTypeAXError});
    default: raise(AXCopyAttributeError{AXCopyAttributeError::Case::failedToConvert});
    }
}

// The template's body is in this source file, so other sources can link only against the types
// instantiated here. Supporting another type means adding a line to this list as well as a branch
// in direct where needed.
template std::optional<std::string> convertAttributeResult<std::string>(AXError, const std::optional<CFValue>&);
template std::optional<std::int64_t> convertAttributeResult<std::int64_t>(AXError, const std::optional<CFValue>&);
template std::optional<double> convertAttributeResult<double>(AXError, const std::optional<CFValue>&);
template std::optional<bool> convertAttributeResult<bool>(AXError, const std::optional<CFValue>&);
template std::optional<URL> convertAttributeResult<URL>(AXError, const std::optional<CFValue>&);
template std::optional<AXUIElement> convertAttributeResult<AXUIElement>(AXError, const std::optional<CFValue>&);
template std::optional<std::vector<AXUIElement>> convertAttributeResult<std::vector<AXUIElement>>(
    AXError, const std::optional<CFValue>&);
template std::optional<Point> convertAttributeResult<Point>(AXError, const std::optional<CFValue>&);
template std::optional<Size> convertAttributeResult<Size>(AXError, const std::optional<CFValue>&);
template std::optional<Rect> convertAttributeResult<Rect>(AXError, const std::optional<CFValue>&);
template std::optional<CFRange> convertAttributeResult<CFRange>(AXError, const std::optional<CFValue>&);

// Unlike reading, writing treats every code other than success as an error, kAXErrorNoValue
// included.
void setAttribute(const AXUIElement& element, const std::string& attribute, bool value) {
    if (AXError e = AXUIElementSetAttributeValue(element, attribute, value); e != kAXErrorSuccess) {
        raise(AXCallError{e});
    }
}

// Pass a std::string, not a literal: between these two overloads a character pointer prefers the
// built-in conversion to bool.
void setAttribute(const AXUIElement& element, const std::string& attribute, const std::string& value) {
    if (AXError e = AXUIElementSetAttributeValue(element, attribute, value); e != kAXErrorSuccess) {
        raise(AXCallError{e});
    }
}

namespace AXElement {

std::optional<URL> url(const AXUIElement& e) { return copyAttributeValueOrNone<URL>(e, "AXURL"); }

// None means either that the element gave no role or that its role string is not among the known
// ones; callers cannot tell which.
std::optional<KnownAXRole> role(const AXUIElement& e) {
    auto raw = copyAttributeValueOrNone<std::string>(e, "AXRole");
    return raw ? knownAXRole(*raw) : std::nullopt;
}

std::optional<KnownAXSubrole> subrole(const AXUIElement& e) {
    auto raw = copyAttributeValueOrNone<std::string>(e, "AXSubrole");
    return raw ? knownAXSubrole(*raw) : std::nullopt;
}

// No list and an empty list look the same to the caller.
std::vector<AXUIElement> windows(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::vector<AXUIElement>>(e, "AXWindows").value_or(std::vector<AXUIElement>{});
}

std::optional<std::string> title(const AXUIElement& e) { return copyAttributeValueOrNone<std::string>(e, "AXTitle"); }

std::vector<AXUIElement> children(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::vector<AXUIElement>>(e, "AXChildren").value_or(std::vector<AXUIElement>{});
}

std::optional<std::string> document(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::string>(e, "AXDocument");
}
std::optional<AXUIElement> parent(const AXUIElement& e) { return copyAttributeValueOrNone<AXUIElement>(e, "AXParent"); }
std::optional<AXUIElement> verticalScrollBar(const AXUIElement& e) {
    return copyAttributeValueOrNone<AXUIElement>(e, "AXVerticalScrollBar");
}
std::optional<AXUIElement> horizontalScrollBar(const AXUIElement& e) {
    return copyAttributeValueOrNone<AXUIElement>(e, "AXHorizontalScrollBar");
}
std::optional<AXUIElement> focusedUIElement(const AXUIElement& e) {
    return copyAttributeValueOrNone<AXUIElement>(e, "AXFocusedUIElement");
}
// Shares "AXValue" with numericValue; the requested type decides which of the two answers, as a
// number is not turned into text nor text into a number.
std::optional<std::string> value(const AXUIElement& e) { return copyAttributeValueOrNone<std::string>(e, "AXValue"); }
std::optional<double> numericValue(const AXUIElement& e) { return copyAttributeValueOrNone<double>(e, "AXValue"); }
std::optional<CFRange> selectedTextRange(const AXUIElement& e) {
    return copyAttributeValueOrNone<CFRange>(e, "AXSelectedTextRange");
}
std::optional<std::string> selectedText(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::string>(e, "AXSelectedText");
}
std::optional<std::string> elementDescription(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::string>(e, "AXDescription");
}
std::optional<std::string> identifier(const AXUIElement& e) {
    return copyAttributeValueOrNone<std::string>(e, "AXIdentifier");
}
std::optional<Point> position(const AXUIElement& e) { return copyAttributeValueOrNone<Point>(e, "AXPosition"); }
std::optional<Size> size(const AXUIElement& e) { return copyAttributeValueOrNone<Size>(e, "AXSize"); }

// Needs both halves: a missing position ends it before the size is asked for. The two are separate
// reads, so an element moving in between can give a mixed frame.
std::optional<Rect> frame(const AXUIElement& e) {
    auto origin = position(e);
    if (!origin) return std::nullopt;
    auto extent = size(e);
    if (!extent) return std::nullopt;
    return Rect(*origin, *extent);
}

// Any failure becomes none here instead of a raised error.
std::optional<std::uint32_t> windowID(const AXUIElement& e) {
    std::uint32_t window = 0;
    if (_AXUIElementGetWindow(e, window) != kAXErrorSuccess) return std::nullopt;
    return window;
}

// Short text, or text of unknown length, is read whole. Longer text is read as a window reaching
// one threshold before the selection and one after it, to limit what crosses between processes. If
// the range cannot be made or the ranged read gives nothing, the whole value is read after all.
std::optional<std::string> textContent(const AXUIElement& e) {
    auto count = copyAttributeValueOrNone<std::int64_t>(e, "AXNumberOfCharacters");
    if (!count || *count <= kTextWindowThreshold) return value(e);
    // The count and the selection come from another process: the anchor
    // and the selection are clamped to the text, so the window is never
    // negative and the sum below cannot overflow.
    const std::int64_t total = *count;
    // Suppose the threshold were 100 and the total 1000. A selection at 500 of length 50 gives
    // start 400 and length 250, so characters 400 to 649. Without a selection the anchor is 999,
    // start is 899 and the remaining 101 characters are read, which favours the end of the text.
    const auto selection = selectedTextRange(e);
    const std::int64_t anchor = selection ? std::clamp<std::int64_t>(selection->location, 0, total) : total - 1;
    const std::int64_t selectionLength = selection ? std::clamp<std::int64_t>(selection->length, 0, total - anchor) : 0;
    const std::int64_t start = anchor > kTextWindowThreshold ? anchor - kTextWindowThreshold : 0;
    const std::int64_t available = total - start;
    const std::int64_t length = available - selectionLength <= 2 * kTextWindowThreshold
                                    ? available
                                    : selectionLength + 2 * kTextWindowThreshold;
    auto range = AXValueCreate(AXValueType::cfRange, CFRange{start, length});
    if (!range) return value(e);
    if (auto text = copyParameterizedAttributeValueOrNone<std::string>(e, "AXStringForRange", *range)) return text;
    return value(e);
}

// The starting element is never passed to the predicate, only its ancestors, nearest first. The
// repeat check comes before the predicate, so no element is tested twice.
std::optional<AXUIElement> firstAncestor(const AXUIElement& e, const std::function<bool(const AXUIElement&)>& where) {
    // Another process answers "AXParent": a chain that comes back on itself
    // ends the walk instead of looping for ever.
    std::vector<AXUIElement> seen{e};
    auto current = parent(e);
    while (current) {
        if (std::find(seen.begin(), seen.end(), *current) != seen.end()) return std::nullopt;
        if (where(*current)) return current;
        seen.push_back(*current);
        current = parent(*current);
    }
    return std::nullopt;
}

// A missing position or size gives none, but a failed hit test raises. An origin of (100, 50) with
// size 800 by 600 tests the point (500, 350).
std::optional<AXUIElement> webAreaAtCenter(const AXUIElement& e, const AXUIElement& application) {
    const auto origin = position(e);
    if (!origin) return std::nullopt;
    const auto extent = size(e);
    if (!extent) return std::nullopt;
    const auto x = static_cast<float>(origin->x + extent->width * 0.5);
    const auto y = static_cast<float>(origin->y + extent->height * 0.5);
    std::optional<AXUIElement> hit;
    if (AXError error = AXUIElementCopyElementAtPosition(application, x, y, hit); error != kAXErrorSuccess) {
        raise(AXCallError{error});
    }
    // The hit element counts as the first one tested, then its parents. The limit bounds the calls
    // to the other process and also ends a chain of parents that loops, so no list of visited
    // elements is kept.
    for (int tested = 0; hit && tested < kWebAreaSearchLimit; ++tested) {
        if (role(*hit) == KnownAXRole::webArea) return hit;
        hit = parent(*hit);
    }
    return std::nullopt;
}

// Matched exactly, with no prefix rule. No identifier is in both this set and the enhanced one, so
// enableAccessibility writes at most one attribute per application.
const std::set<std::string>& manualAccessibilityBundleIdentifiers() {
    static const std::set<std::string> ids = {"notion.id", "com.figma.Desktop", "com.linear",
                                              "com.tinyspeck.slackmacgap"};
    return ids;
}

const std::set<std::string>& enhancedUserInterfaceBundleIdentifiers() {
    static const std::set<std::string> ids = {
        "org.chromium.Chromium", "com.google.Chrome",          "com.google.Chrome.canary", "com.google.Chrome.beta",
        "com.microsoft.edgemac", "company.thebrowser.Browser", "com.brave.Browser"};
    return ids;
}

// An absent attribute counts as false and leads to a write. With ignoringReadErrors a failed read
// does too; without it the error leaves before anything is written. The result of the write is
// dropped, so returning normally does not prove that the attribute is now true.
void ensureBoolAttributeTrue(const AXUIElement& e, const std::string& attribute, bool ignoringReadErrors, bool force) {
    bool isTrue = false;
    try {
        isTrue = copyAttributeValue<bool>(e, attribute).value_or(false);
    } catch (const Error&) {
        if (!ignoringReadErrors) throw;
    }
    if (isTrue && !force) return;
    (void)AXUIElementSetAttributeValue(e, attribute, true);
}

// The manual attribute is written only when it does not already read true; the enhanced one is
// forced, so it is written on every call. Applications in neither set are left alone.
void enableAccessibility(const AXUIElement& application, const std::string& bundleIdentifier) {
    if (manualAccessibilityBundleIdentifiers().contains(bundleIdentifier)) {
        ensureBoolAttributeTrue(application, "AXManualAccessibility", true, false);
    }
    if (enhancedUserInterfaceBundleIdentifiers().contains(bundleIdentifier)) {
        ensureBoolAttributeTrue(application, "AXEnhancedUserInterface", true, true);
    }
}

}  // namespace AXElement

}  // namespace nvk
