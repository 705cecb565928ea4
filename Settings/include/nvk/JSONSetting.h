#pragma once
// Setting values kept as text: JSONSetting holds any codable value as its
// compact JSON text, DateSetting a point in time as the decimal text of its
// seconds since 1970. Both are raw-representable with a string raw value,
// so they are stored through SettingKey::rawValueKey and friends.
//
// JSONSetting: a text that does not decode logs "Error decoding <Type> JSON
// '<text>'" (error level, with the error) and builds nothing, so the key
// reads its default. A value that cannot be encoded logs "Error encoding
// <Type> <description> in JSON string" and its raw value is the empty
// string, which is what a write then stores (the next read reports the
// decoding error and gives the default). Each conversion makes its own
// coder: safe from any thread. Every read decodes the whole text.

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/SettingKey.h"
#include "nvk/UnqualifiedTypeName.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace nvk {

namespace detail {
void reportJSONSettingDecodingError(const std::string& typeName, const std::string& text, ErrorPtr error);
void reportJSONSettingEncodingError(const std::string& typeName, const std::string& description, ErrorPtr error);
ErrorPtr currentSettingError();
}  // namespace detail

template <class Value>
class JSONSetting {
public:
    using RawValue = std::string;

    JSONSetting(Value wrapped) : value(std::move(wrapped)) {}  // NOLINT(google-explicit-constructor)

    static std::optional<JSONSetting> fromRawValue(const std::string& rawValue) {
        try {
            return JSONSetting(JSONDecoder().decode<Value>(rawValue));
        } catch (...) {
            detail::reportJSONSettingDecodingError(unqualifiedTypeName<Value>(), rawValue,
                                                   detail::currentSettingError());
            return std::nullopt;
        }
    }

    std::string rawValue() const {
        try {
            return JSONEncoder().encode(value);
        } catch (...) {
            detail::reportJSONSettingEncodingError(unqualifiedTypeName<Value>(), describe(),
                                                   detail::currentSettingError());
            return std::string();
        }
    }

    friend bool operator==(const JSONSetting& a, const JSONSetting& b)
        requires std::equality_comparable<Value>
    {
        return a.value == b.value;
    }

    Value value;

private:
    std::string describe() const {
        if constexpr (requires { value.description(); }) {
            return value.description();
        } else {
            return unqualifiedTypeName<Value>() + "(...)";
        }
    }
};

// The point in time as seconds since 1970, printed as the shortest text
// that reads back to the same double (whole numbers keep ".0"). Parsing
// takes the whole text as a C-locale double (decimal or hexadecimal, sign,
// exponent, "inf", "nan"); empty text, leading white space or trailing
// characters build nothing, without a message. Equal when the texts are
// equal (so 0.0 and -0.0 differ). Not hashable.
class DateSetting {
public:
    using RawValue = std::string;
    using Date = nvk::Date;

    explicit DateSetting(double secondsSince1970) : secondsSince1970_(secondsSince1970) {}
    explicit DateSetting(Date date);

    static std::optional<DateSetting> fromRawValue(const std::string& rawValue);
    std::string rawValue() const;

    double secondsSince1970() const { return secondsSince1970_; }
    Date date() const;

    friend bool operator==(const DateSetting& a, const DateSetting& b) { return a.rawValue() == b.rawValue(); }

private:
    double secondsSince1970_;
};

// The platform's text of a double ("1.5", "12.0", "1e+16", "-0.0").
std::string platformDoubleDescription(double value);

}  // namespace nvk

template <class Value>
struct std::hash<nvk::JSONSetting<Value>> {
    std::size_t operator()(const nvk::JSONSetting<Value>& setting) const noexcept {
        return std::hash<std::string>{}(setting.rawValue());
    }
};
