#pragma once
// The platform's JSON encoder: writes any Encodable value as JSON text (or
// an nlohmann tree), with the platform encoder's options and defaults.
//
//   nvk::JSONEncoder encoder;
//   encoder.keyEncodingStrategy = nvk::KeyEncodingStrategy::convertToSnakeCase;
//   std::string text = encoder.encode(point);
//
// Output is compact unless prettyPrinted (two-space indents, "key" : value,
// as the platform writes it); slashes are written "\/" unless
// withoutEscapingSlashes. Object keys always come out sorted, so
// sortedKeys holds whether it is asked for or not. Integers and doubles
// keep their kinds: the double 1.0 is written 1.0.
//
// Failures are EncodingError::invalidValue (nvk/CodingError.h): non-finite
// numbers without a conversion strategy, text that is not UTF-8, and a
// top-level value that writes nothing. A configured encoder may be used
// from several threads at once.

#include "nvk/Codable.h"
#include "nvk/CodingError.h"

#include <functional>
#include <optional>
#include <string>

namespace nvk {

enum class KeyEncodingStrategy { useDefaultKeys, convertToSnakeCase };

struct OutputFormatting {
    bool prettyPrinted = false;
    bool sortedKeys = false;
    bool withoutEscapingSlashes = false;
};

struct DateEncodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, formatted, custom };
    Kind kind = Kind::deferredToDate;
    std::function<std::string(Date)> format;     // formatted
    std::function<void(Date, Encoder&)> encode;  // custom

    // A number of seconds since 2001-01-01T00:00:00Z: the default.
    static DateEncodingStrategy deferredToDate() { return {}; }
    static DateEncodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}, {}}; }
    static DateEncodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}, {}}; }
    // "2024-01-02T03:04:05Z": UTC, whole seconds.
    static DateEncodingStrategy iso8601() { return {Kind::iso8601, {}, {}}; }
    static DateEncodingStrategy formatted(std::function<std::string(Date)> format) {
        return {Kind::formatted, std::move(format), {}};
    }
    // A custom encoding that writes nothing leaves its key out.
    static DateEncodingStrategy custom(std::function<void(Date, Encoder&)> encode) {
        return {Kind::custom, {}, std::move(encode)};
    }
};

struct DataEncodingStrategy {
    enum class Kind { base64, deferredToData, custom };
    Kind kind = Kind::base64;
    std::function<void(const Data&, Encoder&)> encode;

    // Base64 text with padding: the default.
    static DataEncodingStrategy base64() { return {}; }
    // An array of byte values.
    static DataEncodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataEncodingStrategy custom(std::function<void(const Data&, Encoder&)> encode) {
        return {Kind::custom, std::move(encode)};
    }
};

// By default a non-finite number fails the encode; with convertToString
// the three values are written as the three texts.
struct NonConformingFloatEncodingStrategy {
    struct Strings {
        std::string positiveInfinity;
        std::string negativeInfinity;
        std::string nan;
    };
    std::optional<Strings> convertToString;

    static NonConformingFloatEncodingStrategy throwError() { return {}; }
};

class JSONEncoder {
public:
    OutputFormatting outputFormatting;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;
    DateEncodingStrategy dateEncodingStrategy;
    DataEncodingStrategy dataEncodingStrategy;
    NonConformingFloatEncodingStrategy nonConformingFloatEncodingStrategy;
    CodingUserInfo userInfo;

    template <class T>
    std::string encode(const T& value) const {
        return encodeText([&value](Encoder& encoder) { CodingTraits<T>::encode(value, encoder); });
    }
    // The tree that encode writes (include nvk/JSON.h to use it).
    template <class T, class JSON = nlohmann::json>
    JSON encodeTree(const T& value) const {
        return encodeTreeWith([&value](Encoder& encoder) { CodingTraits<T>::encode(value, encoder); });
    }

    // Writes a tree with this encoder's output formatting.
    std::string write(const nlohmann::json& tree) const;

private:
    std::string encodeText(const std::function<void(Encoder&)>& body) const;
    nlohmann::json encodeTreeWith(const std::function<void(Encoder&)>& body) const;
};

}  // namespace nvk
