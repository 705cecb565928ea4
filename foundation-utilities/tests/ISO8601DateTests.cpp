/*
 * Checks how a wrapped ISO 8601 date is read from JSON and written back. Stamp holds one such date
 * under the key "date", so both directions pass through a keyed container and the wrapper's own
 * coding. Valid and invalid inputs share one table, told apart by whether the expected error text
 * is empty.
 */
#include "nvk/ISO8601Date.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace iso8601_date_tests {

using namespace nvk;
using namespace std::chrono;

struct Stamp {
    ISO8601Date date;
    static Stamp decode(Decoder& decoder) { return {decoder.container().decode<ISO8601Date>("date")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("date", date); }
};

// 2024-01-02T03:04:05Z
const Date kWhole = Date(sys_days(year(2024) / January / 2) + hours(3) + minutes(4) + seconds(5));

TEST(ISO8601DateTests, DecodesTheDecodersOwnDatesThenBothTextForms) {
    struct Case {
        const char* input;
        Date expected;
        std::string error;  // "" when it decodes
    };
    // A bare number counts from the start of 2001, which is 978'307'200 seconds after 1970, so
    // 60.5 gives 978'307'260.5. In the row with an offset, 04:04:05.5 at +0100 is 03:04:05.5 in
    // UTC.
    const Case cases[] = {
        {R"({"date":60.5})", Date(seconds(978'307'260) + milliseconds(500)), ""},
        {R"({"date":"2024-01-02T03:04:05.678Z"})", kWhole + milliseconds(678), ""},
        {R"({"date":"2024-01-02T03:04:05Z"})", kWhole, ""},
        {R"({"date":"2024-01-02T04:04:05.5+0100"})", kWhole + milliseconds(500), ""},
        {R"({"date":"2024-01-02"})", {},
         "Invalid ISO8601 date: 2024-01-02; parse error: Cannot parse 2024-01-02 as an ISO 8601 date."},
        {R"({"date":true})", {}, "Expected to decode String but found a Boolean instead."},
    };
    const JSONDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            EXPECT_EQ(decoder.decode<Stamp>(c.input).date.wrappedValue, c.expected);
            // Reached only if decoding did not throw, so a row that should have failed is caught
            // here by its error text.
            EXPECT_EQ(c.error, "");
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), c.error);
            EXPECT_EQ(error.code(), 4864);
            EXPECT_EQ(codingPathDescription(error.codingPath()), "date");
        }
    }
}

TEST(ISO8601DateTests, EncodesUTCWithMillisecondsWhateverTheDateStrategy) {
    JSONEncoder encoder;
    // This strategy would write a plain date as a number; the wrapper must still write text.
    encoder.dateEncodingStrategy = DateEncodingStrategy::secondsSince1970();
    EXPECT_EQ(encoder.encode(Stamp{ISO8601Date(kWhole)}), R"({"date":"2024-01-02T03:04:05.000Z"})");
    // The extra 678.9 milliseconds are cut to 678, not rounded to 679.
    EXPECT_EQ(encoder.encode(Stamp{ISO8601Date(kWhole + microseconds(678'900))}),
              R"({"date":"2024-01-02T03:04:05.678Z"})");

    const std::unordered_set<ISO8601Date> set{ISO8601Date(kWhole), ISO8601Date(kWhole)};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_LT(ISO8601Date(kWhole), ISO8601Date(kWhole + seconds(1)));
}

}  // namespace iso8601_date_tests
