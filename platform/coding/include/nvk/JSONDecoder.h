#pragma once
// The platform's JSON decoder: reads JSON text (or an nlohmann tree) into
// any Decodable type, with the platform decoder's options and defaults.
//
//   nvk::JSONDecoder decoder;
//   decoder.keyDecodingStrategy = nvk::KeyDecodingStrategy::convertFromSnakeCase;
//   auto point = decoder.decode<Point>(text);
//
// Failures are DecodingError (nvk/CodingError.h): text that is not JSON
// (see parse), or nested deeper than kMaxNestingDepth, is dataCorrupted
// with an empty coding path. A configured decoder may be used from several
// threads at once; decode calls do not share state.

#include "nvk/Codable.h"
#include "nvk/CodingError.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

enum class KeyDecodingStrategy { useDefaultKeys, convertFromSnakeCase };

struct DateDecodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, formatted, custom };
    Kind kind = Kind::deferredToDate;
    std::function<std::optional<Date>(std::string_view)> parse;  // formatted
    std::function<Date(Decoder&)> decode;                         // custom

    // A number of seconds since 2001-01-01T00:00:00Z: the default.
    static DateDecodingStrategy deferredToDate() { return {}; }
    static DateDecodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}, {}}; }
    static DateDecodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}, {}}; }
    // Internet date and time with a zone ("2024-01-02T03:04:05Z", offsets
    // such as +01:00), no fractional seconds.
    static DateDecodingStrategy iso8601() { return {Kind::iso8601, {}, {}}; }
    // A string handed to parse; nothing from parse is dataCorrupted.
    static DateDecodingStrategy formatted(std::function<std::optional<Date>(std::string_view)> parse) {
        return {Kind::formatted, std::move(parse), {}};
    }
    static DateDecodingStrategy custom(std::function<Date(Decoder&)> decode) {
        return {Kind::custom, {}, std::move(decode)};
    }
};

struct DataDecodingStrategy {
    enum class Kind { base64, deferredToData, custom };
    Kind kind = Kind::base64;
    std::function<Data(Decoder&)> decode;

    // Base64 text with padding: the default.
    static DataDecodingStrategy base64() { return {}; }
    // An array of byte values.
    static DataDecodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataDecodingStrategy custom(std::function<Data(Decoder&)> decode) {
        return {Kind::custom, std::move(decode)};
    }
};

// Non-finite numbers are not JSON; by default a string is never a number.
// With convertFromString, the three texts decode as the three values.
struct NonConformingFloatDecodingStrategy {
    struct Strings {
        std::string positiveInfinity;
        std::string negativeInfinity;
        std::string nan;
    };
    std::optional<Strings> convertFromString;

    static NonConformingFloatDecodingStrategy throwError() { return {}; }
};

class JSONDecoder {
public:
    // Arrays and objects nested deeper than this are refused (stack
    // safety on outside input), as the platform decoder does.
    static constexpr std::size_t kMaxNestingDepth = 512;

    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;
    DateDecodingStrategy dateDecodingStrategy;
    DataDecodingStrategy dataDecodingStrategy;
    NonConformingFloatDecodingStrategy nonConformingFloatDecodingStrategy;
    CodingUserInfo userInfo;

    template <class T>
    T decode(std::string_view text) const {
        std::optional<T> result;
        run(text, [&result](Decoder& decoder) { result.emplace(CodingTraits<T>::decode(decoder)); });
        return std::move(*result);
    }
    // From a tree that is already parsed.
    template <class T>
    T decodeTree(const nlohmann::json& tree) const {
        std::optional<T> result;
        runTree(tree, [&result](Decoder& decoder) { result.emplace(CodingTraits<T>::decode(decoder)); });
        return std::move(*result);
    }

    // The one reader of outside JSON text: the decoders here, JSONValue's
    // text (and so JSON patch operands and JSON-encoded dictionaries),
    // merged encodables, the experimentation client's answers and cache,
    // the experimentation service's cache purge and the analytics protobuf
    // conversion all parse through it, so each rule holds for all of them.
    // Refused as dataCorrupted ("The given data was not valid JSON.", empty
    // coding path, the reason in the underlying error): malformed text, a
    // raw NUL byte anywhere (nlohmann would stop reading there), nesting
    // deeper than maxNestingDepth. Object keys that are canonically
    // equivalent are one member: the first spelling, the last value.
    static nlohmann::json parse(std::string_view text, std::size_t maxNestingDepth = kMaxNestingDepth);

private:
    void run(std::string_view text, const std::function<void(Decoder&)>& body) const;
    void runTree(const nlohmann::json& tree, const std::function<void(Decoder&)>& body) const;
};

}  // namespace nvk
