#pragma once
// A dynamic JSON document: one value type for any JSON value, so that JSON
// whose shape no record fixes can be carried, compared, hashed, logged and
// patched (JSONPatch).
//
// Containers are shared between copies until one copy changes them (copy
// on write), and texts share their bytes (SharedText: appending to a text
// copies none of it while its storage has room, whoever holds its earlier
// states): copying a JSONValue is cheap, and a change through one copy is
// never visible through another, so copies may go to other threads freely.
// `integer` and `double` stay apart: integer 1 and double 1.0 are unequal.
//
// Object keys are kept byte for byte and iterate in byte order; two keys
// that differ only in Unicode normalization are distinct members, though
// objects compare their keys, like texts, under canonical equivalence.
//
// Nesting: decoding refuses values nested more than kMaximumDepth
// containers deep (a data-corrupted error naming the depth), so documents
// from the network stay within it; JSONPatch keeps patched documents within
// it too. Equality, hashing, encoding and redaction recurse.

#include "nvk/AnyValue.h"
#include "nvk/CasePath.h"
#include "nvk/Error.h"
#include "nvk/SharedText.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

class JSONValue;
class Decoder;
class Encoder;

// The platform's data-corrupted decoding error (NSCocoaErrorDomain 4864),
// with the coding path of the value that failed ("Index 3" for array
// elements).
struct JSONDataCorruptedError {
    static constexpr std::string_view errorDomain = "NSCocoaErrorDomain";
    std::vector<std::string> codingPath;
    std::string debugDescription;
    std::int64_t errorCode() const { return 4864; }
    std::string errorDescription() const { return debugDescription; }
};

// The platform's invalid-value encoding error (NSCocoaErrorDomain 4866):
// the offending value, the coding path and what is wrong.
struct JSONInvalidValueError {
    static constexpr std::string_view errorDomain = "NSCocoaErrorDomain";
    AnyValue value;
    std::vector<std::string> codingPath;
    std::string debugDescription;
    std::int64_t errorCode() const { return 4866; }
    std::string errorDescription() const { return debugDescription; }
};

// What the decode order asks of a decoder holding one single value. Each
// request answers nullopt (or false) when the value is not of its kind and
// consumes nothing. A coder adapts to JSONValue by implementing this.
class JSONSingleValueSource {
public:
    virtual ~JSONSingleValueSource() = default;
    virtual std::optional<std::string> decodeString() = 0;
    virtual std::optional<std::int64_t> decodeInteger() = 0;
    virtual std::optional<double> decodeDouble() = 0;
    virtual std::optional<bool> decodeBoolean() = 0;
    // Calls each(key, member) for every member; false when the value is no
    // object.
    virtual bool forEachMember(const std::function<void(const std::string&, JSONSingleValueSource&)>& each) = 0;
    // Calls each(element) for every element in order; false when no array.
    virtual bool forEachElement(const std::function<void(JSONSingleValueSource&)>& each) = 0;
    virtual bool decodeNil() = 0;
    virtual std::vector<std::string> codingPath() const = 0;
};

// How JSONValue writes text.
struct JSONNonConformingFloatStrings {
    std::string positiveInfinity;
    std::string negativeInfinity;
    std::string nan;
};
struct JSONEncodingOptions {
    bool prettyPrinted = false;
    // Non-finite doubles are refused (JSONInvalidValueError) unless set.
    std::optional<JSONNonConformingFloatStrings> nonConformingFloats = std::nullopt;
};

class JSONValue {
public:
    using Object = std::map<std::string, JSONValue, std::less<>>;
    using Array = std::vector<JSONValue>;
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };

    // Containers nested deeper than this are refused by decoding and by
    // JSONPatch.
    static constexpr std::size_t kMaximumDepth = 512;

    JSONValue() : cases_(Null{}) {}
    JSONValue(std::nullptr_t) : cases_(Null{}) {}  // NOLINT(google-explicit-constructor)
    JSONValue(Null) : cases_(Null{}) {}            // NOLINT(google-explicit-constructor)
    JSONValue(const std::string& text) : cases_(SharedText(text)) {}  // NOLINT(google-explicit-constructor)
    JSONValue(std::string_view text) : cases_(SharedText(text)) {}  // NOLINT(google-explicit-constructor)
    JSONValue(const char* text) : cases_(SharedText(text)) {}  // NOLINT(google-explicit-constructor)
    JSONValue(SharedText text) : cases_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    template <std::integral T>
        requires(!std::same_as<T, bool> && (std::signed_integral<T> || sizeof(T) < sizeof(std::int64_t)))
    JSONValue(T number) : cases_(static_cast<std::int64_t>(number)) {}  // NOLINT(google-explicit-constructor)
    template <std::floating_point T>
    JSONValue(T number) : cases_(static_cast<double>(number)) {}  // NOLINT(google-explicit-constructor)
    template <class B>
        requires std::same_as<B, bool>
    JSONValue(B truth) : cases_(truth) {}  // NOLINT(google-explicit-constructor)
    JSONValue(Object members) : cases_(std::make_shared<Object>(std::move(members))) {}  // NOLINT
    JSONValue(Array elements) : cases_(std::make_shared<Array>(std::move(elements))) {}  // NOLINT

    static JSONValue array(std::initializer_list<JSONValue> elements) { return Array(elements); }
    // The keys must be distinct; a repeated key keeps its last value.
    static JSONValue fromPairs(std::vector<std::pair<std::string, JSONValue>> pairs);
    static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> pairs) {
        return Object(pairs);
    }

    // ---- cases ------------------------------------------------------------
    enum class Kind { string, integer, double_, boolean, object, array, null };
    Kind kind() const noexcept { return static_cast<Kind>(cases_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The text, as a string_view or a std::string by conversion.
    const SharedText* string() const noexcept { return std::get_if<SharedText>(&cases_); }
    const std::int64_t* integer() const noexcept { return std::get_if<std::int64_t>(&cases_); }
    const double* double_() const noexcept { return std::get_if<double>(&cases_); }
    const bool* boolean() const noexcept { return std::get_if<bool>(&cases_); }
    const Object* object() const noexcept {
        auto* p = std::get_if<std::shared_ptr<Object>>(&cases_);
        return p ? p->get() : nullptr;
    }
    const Array* array() const noexcept {
        auto* p = std::get_if<std::shared_ptr<Array>>(&cases_);
        return p ? p->get() : nullptr;
    }

    // Writable access; a shared container is copied first and a text changes
    // only this copy's view, so no other copy sees it. Null for other cases.
    SharedText* mutableString() noexcept { return std::get_if<SharedText>(&cases_); }
    Object* mutableObject();
    Array* mutableArray();

    // Containers nested in this value (0 for a scalar, 1 for an empty
    // container). Iterative: safe on any depth.
    std::size_t depth() const;

    // ---- equality and hashing ---------------------------------------------
    // Texts (and object keys) compare under canonical equivalence; doubles
    // by IEEE equality (+0.0 == -0.0, NaN equals nothing); integer never
    // equals double.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    // Feeds the case discriminator, then the payload, consistently with ==.
    void hashInto(std::size_t& seed) const;

    // ---- decoding -----------------------------------------------------------
    // The decode order: text, integer, double, Boolean, object, array, then
    // null; otherwise JSONDataCorruptedError "Value cannot be expressed in
    // JSON" at the source's coding path (a failing member fails the
    // enclosing containers, and the outermost reports). Deeper than
    // kMaximumDepth: JSONDataCorruptedError at the nested value.
    static JSONValue decode(JSONSingleValueSource& source);
    // Through the coding layer: the decoder's value whole (so a JSONValue
    // member of any decoded type takes what is there), and back.
    static JSONValue decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    // From an nlohmann tree, by the decode order: only JSON integers in the
    // signed 64-bit range are `integer` (1.0 and 1e2 are `double`, as are
    // integers beyond the range); non-finite numbers and binary values
    // cannot be expressed.
    static JSONValue fromJSON(const nlohmann::json& json);
    // JSON text (UTF-8). Malformed text: JSONDataCorruptedError "The given
    // data was not valid JSON." with the reader's message in the
    // description after it.
    static JSONValue parse(std::string_view text);
    static JSONValue parse(std::span<const std::uint8_t> bytes);

    // ---- encoding -----------------------------------------------------------
    using NonConformingFloatStrings = JSONNonConformingFloatStrings;
    using EncodingOptions = JSONEncodingOptions;
    // The value as JSON text, keys in byte order. Doubles are written so
    // that they read back as doubles (1.0, not 1). Text is written as it is
    // held, so invalid UTF-8 in a text stays invalid in the output.
    std::string encodedBytes(const EncodingOptions& options = {}) const;
    // encodedBytes as text; output that is not UTF-8 throws
    // OptionalUnwrapFailedError (line 84, "encoded(to:)").
    std::string encoded(const EncodingOptions& options = {}) const;
    // The nlohmann tree (non-finite doubles stay as they are; nlohmann
    // writes them as null).
    nlohmann::json toJSON() const;
    // Pretty-printed with sorted keys; "Invalid JSON: <description>" when
    // encoding fails, "Invalid JSON" when the text is not UTF-8.
    std::string debugDescription() const;

    // ---- conversions --------------------------------------------------------
    // A tree of run-time values as a platform JSON serializer produces: the
    // null markers std::nullptr_t and Null; texts (std::string,
    // std::string_view, const char*); bool; floating-point numbers as
    // `double`; integers as `integer` (unsigned ones beyond the signed range
    // as `double`); JSONValue as itself; std::vector<AnyValue> as arrays;
    // std::map / std::unordered_map from std::string to AnyValue as
    // objects. Maps keyed by numbers fail with "Dictionary keys must be
    // Strings to be represented in JSON", anything else (an empty AnyValue
    // included) with "Value cannot be expressed in JSON", both
    // JSONInvalidValueError holding the offending value and an empty coding
    // path. Deeper than kMaximumDepth: "Value cannot be expressed in JSON".
    static JSONValue fromAny(const AnyValue& value);

    // A copy for logs: texts become their redacted description; the
    // members under keys in keysInClear keep their whole value at any depth.
    JSONValue redacted(const std::set<std::string, std::less<>>& keysInClear = {}) const;

    // ---- key paths (object members only) --------------------------------------
    std::optional<JSONValue> valueAtKeyPath(std::span<const std::string> keyPath) const;
    // Sets, or with nullopt removes, the member at the key path; null and
    // missing members on the way count as empty objects when setting. What
    // cannot be reached is left unchanged.
    void setValueAtKeyPath(std::span<const std::string> keyPath, std::optional<JSONValue> newValue);
    // True when the last key's parent is an object (the key was removed if
    // present). The empty key path answers false and changes nothing.
    bool removeValueAtKeyPath(std::span<const std::string> keyPath);

    // `integer`, or a `double` cut toward zero; nullopt for other cases and
    // for doubles that are not finite or outside the signed 64-bit range.
    std::optional<std::int64_t> integerValue() const;
    // The members that are texts, for an object; nullopt otherwise.
    std::optional<std::map<std::string, std::string>> stringDictionary() const;
    static JSONValue fromStringDictionary(const std::map<std::string, std::string>& dictionary);

    // ---- case paths -----------------------------------------------------------
    static CasePath<JSONValue, std::string> stringCase();
    static CasePath<JSONValue, std::int64_t> integerCase();
    static CasePath<JSONValue, double> doubleCase();
    static CasePath<JSONValue, bool> booleanCase();
    static CasePath<JSONValue, Object> objectCase();
    static CasePath<JSONValue, Array> arrayCase();
    static CasePath<JSONValue, Null> nullCase();
    static auto allCasePaths() {
        return std::tuple{stringCase(), integerCase(), doubleCase(), booleanCase(),
                          objectCase(), arrayCase(),   nullCase()};
    }
    AnyCasePath casePath() const;

private:
    using Cases = std::variant<SharedText, std::int64_t, double, bool, std::shared_ptr<Object>,
                               std::shared_ptr<Array>, Null>;
    Cases cases_;
};

// Texts under canonical equivalence, with a byte-equal and an ASCII fast
// path; the hash of a text consistent with it.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::size_t canonicalHash(std::string_view text);

}  // namespace nvk

template <>
struct std::hash<nvk::JSONValue> {
    std::size_t operator()(const nvk::JSONValue& value) const {
        std::size_t seed = 0;
        value.hashInto(seed);
        return seed;
    }
};
