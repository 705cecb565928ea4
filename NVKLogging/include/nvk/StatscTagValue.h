#pragma once
// Metric tag values (`Statsc.TagValue`) and their uniform wire form
// (`Statsc.AnyAPITagValue`): one text or a set of texts.
//
// StatscTagValue holds a text, an integer (signed, or unsigned beyond the
// signed range), a 32- or 64-bit floating-point number, a Boolean, or a collection of tag values (a list is turned into
// the set of its elements when it is made). Equality and hashing compare
// the kind and the value, like a hashable value erased to "any hashable";
// collections compare as sets. The hash is worked out once, when the value
// is made: back-ends key their aggregates by tag values, and hashing a text
// on every recording was a large part of a count's cost.
//
// StatscAnyAPITagValue compares, hashes and encodes by its normalized set
// ({s} for single(s), the payload for multiple), so single("a") and
// multiple({"a"}) are the same value in every respect. Encoding: one text
// is a JSON string, any other set a JSON array of strings.
//
// Immutable values; safe to share between threads.

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>
#include <variant>
#include <vector>

namespace nvk {

class LogAttributeValue;

class StatscAnyAPITagValue {
public:
    struct Single {
        std::string value;
    };
    struct Multiple {
        std::unordered_set<std::string> values;
    };

    static StatscAnyAPITagValue single(std::string value) { return StatscAnyAPITagValue(Single{std::move(value)}); }
    static StatscAnyAPITagValue multiple(std::unordered_set<std::string> values) {
        return StatscAnyAPITagValue(Multiple{std::move(values)});
    }

    explicit StatscAnyAPITagValue(Single value) : value_(std::move(value)) {}
    explicit StatscAnyAPITagValue(Multiple value) : value_(std::move(value)) {}

    const std::variant<Single, Multiple>& value() const noexcept { return value_; }
    std::unordered_set<std::string> normalizedSet() const;

    friend bool operator==(const StatscAnyAPITagValue& a, const StatscAnyAPITagValue& b) {
        return a.normalizedSet() == b.normalizedSet();
    }
    // Independent of member order.
    std::size_t hashValue() const noexcept;

private:
    std::variant<Single, Multiple> value_;
};

void to_json(nlohmann::json& encoder, const StatscAnyAPITagValue& value);

class StatscTagValue {
public:
    StatscTagValue(std::string value) : value_(std::move(value)), hash_(storageHash(value_)) {}
    StatscTagValue(std::string_view value) : value_(std::string(value)), hash_(storageHash(value_)) {}
    StatscTagValue(const char* value) : value_(std::string(value)), hash_(storageHash(value_)) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, char>)
    StatscTagValue(T value) : value_(static_cast<std::int64_t>(value)), hash_(storageHash(value_)) {}
    // Unsigned values keep their magnitude: one that fits a signed 64-bit
    // integer is that integer (so 3u equals 3), a larger one stays unsigned.
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    StatscTagValue(T value) : value_(unsignedStorage(value)), hash_(storageHash(value_)) {}
    StatscTagValue(float value) : value_(value), hash_(storageHash(value_)) {}
    StatscTagValue(double value) : value_(value), hash_(storageHash(value_)) {}
    StatscTagValue(bool value) : value_(value), hash_(storageHash(value_)) {}
    template <class T>
        requires std::constructible_from<StatscTagValue, const T&>
    StatscTagValue(const std::vector<T>& values) : StatscTagValue(collection(values.begin(), values.end())) {}
    template <class T>
        requires std::constructible_from<StatscTagValue, const T&>
    StatscTagValue(const std::set<T>& values) : StatscTagValue(collection(values.begin(), values.end())) {}
    template <class T>
        requires std::constructible_from<StatscTagValue, const T&>
    StatscTagValue(const std::unordered_set<T>& values)
        : StatscTagValue(collection(values.begin(), values.end())) {}

    StatscTagValue(const StatscTagValue&) = default;
    StatscTagValue& operator=(const StatscTagValue&) = default;
    // The moved-from value keeps a hash that matches what it holds.
    StatscTagValue(StatscTagValue&& other) noexcept : value_(std::move(other.value_)), hash_(other.hash_) {
        other.hash_ = storageHash(other.value_);
    }
    StatscTagValue& operator=(StatscTagValue&& other) noexcept {
        value_ = std::move(other.value_);
        hash_ = other.hash_;
        if (&other != this) other.hash_ = storageHash(other.value_);
        return *this;
    }

    // `Statsc.TagValue.apiTagValue`.
    StatscAnyAPITagValue apiTagValue() const;
    // The value as it was given: the text, the number (a float widened to
    // a double), the Boolean, or a collection's distinct elements in the
    // order they were given. For back-ends that take any value, where the
    // metrics API's texts would turn 3 into "3".
    LogAttributeValue rawValue() const;

    // Values of different hashes differ; the kept hashes settle most
    // unequal pairs without looking at the values.
    friend bool operator==(const StatscTagValue& a, const StatscTagValue& b) {
        return a.hash_ == b.hash_ && sameStorage(a.value_, b.value_);
    }
    std::size_t hashValue() const noexcept { return hash_; }

private:
    struct Collection {
        std::vector<StatscTagValue> elements;  // distinct elements
    };
    using Storage = std::variant<std::string, std::int64_t, float, double, bool, std::shared_ptr<const Collection>,
                                 std::uint64_t>;

    template <class T>
    static Storage unsignedStorage(T value) {
        if (std::in_range<std::int64_t>(value)) return static_cast<std::int64_t>(value);
        return static_cast<std::uint64_t>(value);
    }

    explicit StatscTagValue(std::shared_ptr<const Collection> collection)
        : value_(std::move(collection)), hash_(storageHash(value_)) {}

    static std::size_t storageHash(const Storage& value) noexcept;
    static bool sameStorage(const Storage& a, const Storage& b);

    template <class It>
    static std::shared_ptr<const Collection> collection(It first, It last) {
        auto result = std::make_shared<Collection>();
        for (; first != last; ++first) insertDistinct(result->elements, StatscTagValue(*first));
        return result;
    }
    static void insertDistinct(std::vector<StatscTagValue>& elements, StatscTagValue element);

    Storage value_;
    std::size_t hash_;
};

// Tag dictionaries: absent values are kept until a back-end converts them.
using StatscTags = std::map<std::string, std::optional<StatscTagValue>, std::less<>>;

// `Statsc.anyAPITagValue`: absent for an absent value.
std::optional<StatscAnyAPITagValue> anyAPITagValue(const std::optional<StatscTagValue>& value);

// The text form of floating-point numbers: shortest round-trip digits at
// the number's own precision, and "nan", "inf", "-inf". The notation
// depends only on the magnitude, so that one magnitude always gives one
// text (back-ends aggregate by it): plain decimals with a fraction part
// ("2.0", "0.1", "100000.0") from 1e-4 up to 2^53 for doubles and 2^24 for
// floats (below that every integer is exact), exponent notation beyond
// ("1e+16", "1e-05"); zero is "0.0".
std::string floatingPointText(double value);
std::string floatingPointText(float value);

}  // namespace nvk

template <>
struct std::hash<nvk::StatscAnyAPITagValue> {
    std::size_t operator()(const nvk::StatscAnyAPITagValue& value) const noexcept { return value.hashValue(); }
};

template <>
struct std::hash<nvk::StatscTagValue> {
    std::size_t operator()(const nvk::StatscTagValue& value) const noexcept { return value.hashValue(); }
};
