/*
 * Checks strict decoding from JSON. Integer targets take only values they hold exactly,
 * floating-point targets may round but not overflow, and booleans, numbers and strings do not
 * stand in for each other. decodedText decodes a text and writes the result back, so that success,
 * absence and failure all become strings for the tables to compare. The last test checks the
 * wording of the messages.
 */
#include "nvk/JSONDecoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvk {
namespace json_decoding_tests {

// The decoded value written back as JSON, or "error" when decoding threw
// the coding error.
template <class T>
std::string decodedText(const char* text) {
    // Parsing stays outside the try block, so the catch below deals with decoding failures and not
    // with malformed test input.
    const auto json = nlohmann::json::parse(text);
    try {
        const T value = decodeJSON<T>(json);
        // Chosen at compile time: an optional has has_value and can report "absent", while other
        // types go straight to JSON.
        if constexpr (requires { value.has_value(); }) {
            return value ? nlohmann::json(*value).dump() : "absent";
        } else {
            return nlohmann::json(value).dump();
        }
    } catch (const Error& error) {
        // A wrong domain or code is reported here, because the returned "error" tells the table
        // only that decoding failed.
        EXPECT_EQ(error.domain(), kCocoaErrorDomain) << text;
        EXPECT_EQ(error.code(), kCoderReadCorruptError) << text;
        return "error";
    }
}

struct DecodingCase {
    const char* type;
    std::function<std::string(const char*)> decode;
    const char* json;
    const char* expected;
};

TEST(JSONDecodingTests, AcceptsOnlyValuesTheTypeHoldsExactly) {
    // For a 32-bit int, -2147483648 is the lowest value and passes, while 2147483648 is one above
    // the highest and fails. 5.0 passes because it is whole, and 5.5 does not.
    const auto asInt = decodedText<int>;
    const auto asUInt32 = decodedText<std::uint32_t>;
    // The parser turns integers beyond 64 bits into doubles, so -9223372036854775809 arrives as
    // -2^63 and cannot be told from the limit itself. That double is therefore refused, although
    // the same limit written as an integer passes. Doubles just inside the limit are 1024 apart,
    // which makes -9223372036854774784.0 the lowest one accepted.
    const auto asInt64 = decodedText<std::int64_t>;
    // Doubles just below 2^64 are 2048 apart, so 1.8446744073709550e19 reads as
    // 18446744073709549568 and fits. 1.8446744073709552e19 reads as 2^64 itself, one past the
    // maximum.
    const auto asUInt64 = decodedText<std::uint64_t>;
    const auto asUInt8 = decodedText<std::uint8_t>;
    const auto asBool = decodedText<bool>;
    const auto asDouble = decodedText<double>;
    // Lost precision is accepted but overflow is not: 16777217 is 2^24 + 1, needs 25 bits and
    // rounds to 16777216, while 1e39 is above the largest float, about 3.4e38.
    const auto asFloat = decodedText<float>;
    const auto asString = decodedText<std::string>;
    // Only null means absent. A value of the wrong kind, such as 7.5, is still an error.
    const auto asOptionalInt = decodedText<std::optional<int>>;
    // One bad element fails the whole list; it is neither skipped nor rounded.
    const auto asInts = decodedText<std::vector<int>>;
    const auto asFlags = decodedText<std::map<std::string, bool>>;
    const auto asDate = decodedText<std::chrono::system_clock::time_point>;

    const std::vector<DecodingCase> cases{
        {"int", asInt, "5", "5"},
        {"int", asInt, "-5", "-5"},
        {"int", asInt, "5.0", "5"},
        {"int", asInt, "5.5", "error"},
        {"int", asInt, "-0.25", "error"},
        {"int", asInt, "true", "error"},
        {"int", asInt, "1e30", "error"},
        {"int", asInt, "-1e30", "error"},
        {"int", asInt, "2147483648", "error"},
        {"int", asInt, "-2147483648", "-2147483648"},
        {"int", asInt, "2147483648.0", "error"},
        {"int", asInt, R"("5")", "error"},
        {"int", asInt, "null", "error"},
        {"uint32", asUInt32, "-1", "error"},
        {"uint32", asUInt32, "4294967295", "4294967295"},
        {"uint32", asUInt32, "4294967296", "error"},
        {"uint8", asUInt8, "255", "255"},
        {"uint8", asUInt8, "256", "error"},
        {"int64", asInt64, "9223372036854775807", "9223372036854775807"},
        {"int64", asInt64, "9223372036854775808", "error"},
        {"int64", asInt64, "-9223372036854775808", "-9223372036854775808"},
        {"int64", asInt64, "9.2e18", "9200000000000000000"},
        {"int64", asInt64, "9.3e18", "error"},
        // The double -2^63 also holds -9223372036854775809.
        {"int64", asInt64, "-9.223372036854775808e18", "error"},
        {"int64", asInt64, "-9223372036854775809", "error"},
        {"int64", asInt64, "-9223372036854775810", "error"},
        {"int64", asInt64, "-9223372036854774784.0", "-9223372036854774784"},
        {"int", asInt, "-2147483649", "error"},
        {"int", asInt, "-2147483649.0", "error"},
        {"uint64", asUInt64, "18446744073709551616", "error"},
        {"uint64", asUInt64, "1.8446744073709550e19", "18446744073709549568"},
        {"uint64", asUInt64, "18446744073709551615", "18446744073709551615"},
        {"uint64", asUInt64, "1.8446744073709552e19", "error"},
        {"uint64", asUInt64, "-1", "error"},
        {"bool", asBool, "true", "true"},
        {"bool", asBool, "1", "error"},
        {"bool", asBool, "0", "error"},
        {"bool", asBool, R"("true")", "error"},
        {"double", asDouble, "5", "5.0"},
        {"double", asDouble, "-5", "-5.0"},
        {"double", asDouble, "5.5", "5.5"},
        {"double", asDouble, "1e308", "1e+308"},
        {"double", asDouble, "18446744073709551615", "1.8446744073709552e+19"},
        {"double", asDouble, "true", "error"},
        {"double", asDouble, R"("1")", "error"},
        {"float", asFloat, "0.5", "0.5"},
        {"float", asFloat, "16777217", "16777216.0"},
        {"float", asFloat, "1e39", "error"},
        {"float", asFloat, "-1e39", "error"},
        {"string", asString, R"("5")", R"("5")"},
        {"string", asString, "5", "error"},
        {"optional int", asOptionalInt, "null", "absent"},
        {"optional int", asOptionalInt, "7", "7"},
        {"optional int", asOptionalInt, "7.5", "error"},
        {"ints", asInts, "[1,2]", "[1,2]"},
        {"ints", asInts, "[1,2.5]", "error"},
        {"ints", asInts, "[true]", "error"},
        {"ints", asInts, R"({"a":1})", "error"},
        {"flags", asFlags, R"({"a":true})", R"({"a":true})"},
        {"flags", asFlags, R"({"a":1})", "error"},
    };
    // -978307200 is the Unix epoch: 11323 days of 86400 seconds lie between 1970 and 2001. 1e300
    // is a valid double but far outside what the clock's time_point can hold, so it must be
    // refused before conversion.
    const std::vector<DecodingCase> dateCases{
        // Seconds since 2001-01-01 00:00:00 UTC, written back the same way.
        {"Date", asDate, "12.5", "12.5"},
        {"Date", asDate, "0", "0.0"},
        {"Date", asDate, "-978307200", "-978307200.0"},
        {"Date", asDate, "true", "error"},
        {"Date", asDate, "\"2001-01-01\"", "error"},
        {"Date", asDate, "1e300", "error"},
        {"Date", asDate, "-1e300", "error"},
    };
    for (const auto& c : dateCases) {
        EXPECT_EQ(c.decode(c.json), c.expected) << c.type << " from " << c.json;
    }
    for (const auto& c : cases) {
        EXPECT_EQ(c.decode(c.json), c.expected) << c.type << " from " << c.json;
    }
}

TEST(JSONDecodingTests, ErrorsNameTheTypeAndWhatWasFound) {
    // Returns "decoded" when nothing is thrown, so an unexpected success shows up as a plain text
    // mismatch.
    const auto message = [](auto decode) -> std::string {
        try {
            decode();
        } catch (const Error& error) {
            return error.description();
        }
        return "decoded";
    };
    EXPECT_EQ(message([] { (void)decodeJSON<int>(nlohmann::json(true)); }),
              "Expected to decode Int32 but found a Boolean instead.");
    // -1 is the right kind of JSON value but out of range, so the message speaks of the fit, while
    // a value of the wrong kind is named by what was found.
    EXPECT_EQ(message([] { (void)decodeJSON<std::uint32_t>(nlohmann::json(-1)); }),
              "The parsed JSON number does not fit in UInt32.");
    EXPECT_EQ(message([] { (void)decodeJSON<std::string>(nlohmann::json::array()); }),
              "Expected to decode String but found an array instead.");
}

}  // namespace json_decoding_tests
}  // namespace nvk
