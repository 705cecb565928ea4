#pragma once
// The attribute dictionary carried by log entries: text keys to values of
// any encodable type, encoded as JSON by the sinks that need it.
//
// LogAttributeValue keeps the common kinds (absent, Boolean, integers,
// doubles, text, lists, nested dictionaries) inline so that building an
// attribute needs no JSON header; any other encodable value is wrapped in
// an AnyAttributeValue first (include "nvk/AnyAttributeValue.h" for that).
// An absent std::optional stays an absent value so that sinks can drop it
// (`compacted`). Immutable once built; copies share nested containers.

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace nvk {

class AnyAttributeValue;
class LogAttributeValue;

using LogAttributes = std::map<std::string, LogAttributeValue, std::less<>>;

class LogAttributeValue {
public:
    using Array = std::vector<LogAttributeValue>;

    // Absent.
    LogAttributeValue() = default;
    LogAttributeValue(std::nullopt_t) {}
    LogAttributeValue(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    LogAttributeValue(T value) {
        if constexpr (std::is_signed_v<T>) {
            storage_ = static_cast<std::int64_t>(value);
        } else {
            storage_ = static_cast<std::uint64_t>(value);
        }
    }
    template <std::floating_point T>
    LogAttributeValue(T value) : storage_(static_cast<double>(value)) {}
    LogAttributeValue(std::string value) : storage_(std::move(value)) {}
    LogAttributeValue(std::string_view value) : storage_(std::string(value)) {}
    LogAttributeValue(const char* value) : storage_(std::string(value)) {}
    template <class T>
        requires std::constructible_from<LogAttributeValue, const T&>
    LogAttributeValue(const std::optional<T>& value) {
        if (value) *this = LogAttributeValue(*value);
    }
    template <class T>
        requires std::constructible_from<LogAttributeValue, const T&>
    LogAttributeValue(const std::vector<T>& values) {
        auto array = std::make_shared<Array>();
        array->reserve(values.size());
        for (const auto& value : values) array->emplace_back(value);
        storage_ = std::shared_ptr<const Array>(std::move(array));
    }
    LogAttributeValue(const LogAttributes& dictionary);
    // Any other encodable value, wrapped by the caller.
    LogAttributeValue(const AnyAttributeValue& value);

    bool isAbsent() const noexcept { return std::holds_alternative<std::monostate>(storage_); }

    const bool* boolValue() const noexcept { return std::get_if<bool>(&storage_); }
    const std::int64_t* intValue() const noexcept { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* uintValue() const noexcept { return std::get_if<std::uint64_t>(&storage_); }
    const double* doubleValue() const noexcept { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const noexcept;
    const LogAttributes* dictionaryValue() const noexcept;
    const AnyAttributeValue* anyValue() const noexcept;

    // Writes the JSON form: absent is null; wrapped values encode themselves
    // (and may throw what their encoding throws).
    void encode(nlohmann::json& encoder) const;

    // The plain text form, as string interpolation prints the value. Never
    // throws: a wrapped value whose encoding throws gives the error's text.
    std::string description() const;

    // Same kind and same content; wrapped values compare by identity.
    friend bool operator==(const LogAttributeValue& a, const LogAttributeValue& b);

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                                 std::shared_ptr<const Array>, std::shared_ptr<const LogAttributes>,
                                 std::shared_ptr<const AnyAttributeValue>>;
    Storage storage_;
};

void to_json(nlohmann::json& encoder, const LogAttributeValue& value);

// `Log.prefixedAttributes`: every key that does not already start with the
// dotted prefix (the prefix with a "." appended unless it ends in one; an
// empty prefix gives ".") gets it in front. No attributes give none; no
// prefix or empty attributes give the attributes unchanged. When a key and
// its prefixed twin both exist, the key that already had the prefix wins.
std::optional<LogAttributes> prefixedAttributes(std::optional<LogAttributes> attributes,
                                                const std::optional<std::string>& prefix);

// `base` merged with `incoming`, incoming winning on equal keys; either
// side alone when the other is absent; none when both are.
std::optional<LogAttributes> mergedAttributes(const std::optional<LogAttributes>& base,
                                              std::optional<LogAttributes> incoming);

// The entries whose value is not absent.
LogAttributes compactedAttributes(const LogAttributes& attributes);

}  // namespace nvk
