/*
 * Checks that dates survive JSON encoding, JSON decoding and ISO 8601 text, and that narrower time
 * points refuse what they cannot hold. Whole-second dates from a shared table are compared with
 * fixed text and then sent through matching encoder and decoder strategies. Fractional text takes
 * the opposite path, from text to date and back. The last test feeds values on both sides of the
 * limits and expects an exception or an empty optional.
 */
#include "nvk/ISO8601DateFormatter.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace date_coding_tests {

using namespace nvk;

// The count is a double, so fractions, NaN and values as large as 1e300 can all be passed in.
Date secondsDate(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

// Dates across the years 1 to 9999, in order; the nanosecond clock holds
// only the middle rows.
struct DateRow {
    const char* iso;
    double seconds;
};
// Keep the rows ascending, because the round-trip test expects each date to be later than the one
// before. A signed 64-bit nanosecond count ends near 9223372036.85 seconds, so the 2262 row lies
// just past it.
constexpr DateRow kRows[] = {
    {"0001-01-01T00:00:00Z", -62135596800},
    {"1677-01-01T00:00:00Z", -9246096000},
    {"1970-01-01T00:00:00Z", 0},
    {"2262-04-12T00:00:00Z", 9223372800},
    {"2300-01-01T00:00:00Z", 10413792000},
    {"9999-12-31T23:59:59Z", 253402300799},
};

// Exact equality works because every row is a whole second: even 253402300799000 milliseconds is
// below 2^53, so a double holds it exactly.
TEST(DateCodingTests, EveryYearFromOneToNineThousandNineHundredNinetyNineRoundTripsThroughEveryStrategy) {
    struct Strategy {
        const char* name;
        DateEncodingStrategy encoding;
        DateDecodingStrategy decoding;
    };
    const Strategy strategies[] = {
        {"deferred", DateEncodingStrategy::deferredToDate(), DateDecodingStrategy::deferredToDate()},
        {"seconds", DateEncodingStrategy::secondsSince1970(), DateDecodingStrategy::secondsSince1970()},
        {"milliseconds", DateEncodingStrategy::millisecondsSince1970(), DateDecodingStrategy::millisecondsSince1970()},
        {"iso8601", DateEncodingStrategy::iso8601(), DateDecodingStrategy::iso8601()},
    };
    std::optional<Date> previous;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.iso);
        const Date date = secondsDate(row.seconds);
        if (previous) {
            EXPECT_LT(*previous, date);
        }
        previous = date;

        JSONDecoder seconds;
        seconds.dateDecodingStrategy = DateDecodingStrategy::secondsSince1970();
        // Comparing with fixed text catches an error that encoder and decoder share, which a round
        // trip would hide. The integer cast keeps to_string from adding decimals.
        EXPECT_EQ(seconds.decode<Date>(std::to_string(static_cast<std::int64_t>(row.seconds))), date);
        JSONDecoder iso;
        iso.dateDecodingStrategy = DateDecodingStrategy::iso8601();
        EXPECT_EQ(iso.decode<Date>(std::string("\"") + row.iso + "\""), date);
        EXPECT_EQ(ISO8601DateFormatter{}.string(date), row.iso);

        for (const auto& strategy : strategies) {
            SCOPED_TRACE(strategy.name);
            JSONEncoder encoder;
            encoder.dateEncodingStrategy = strategy.encoding;
            JSONDecoder decoder;
            decoder.dateDecodingStrategy = strategy.decoding;
            EXPECT_EQ(decoder.decode<Date>(encoder.encode(date)), date);
        }
    }
}

// Writing truncates to the millisecond, and the double nearest a written
// millisecond can lie just below it: text read and written again is still
// the same text, for every millisecond of a second at either end of the
// years and in between.
TEST(DateCodingTests, FractionalISO8601TextReadsBackToTheSameText) {
    const ISO8601DateFormatter formatter{true};
    // Counted rather than expected one by one, so a systematic error gives one failure instead of
    // thousands. An empty result from the formatter also counts, since it never equals a string.
    int misread = 0;
    for (const char* second : {"0000-01-01T00:00:00", "1969-12-31T23:59:59", "2004-04-13T10:34:25",
                               "9999-12-31T23:59:59"}) {
        for (int millisecond = 0; millisecond < 1000; ++millisecond) {
            char text[40];
            std::snprintf(text, sizeof text, "%s.%03dZ", second, millisecond);
            const auto date = formatter.date(text);
            ASSERT_TRUE(date) << text;
            if (formatter.string(*date) != std::string(text)) ++misread;
            // Within a step of the double nearest the written time.
            const double seconds = date->time_since_epoch().count();
            // The pass for millisecond 0 has already asserted that this same text parses, so the
            // optional holds a value here.
            const double whole = formatter.date(std::string(second) + ".000Z")->time_since_epoch().count();
            // Near year 9999 adjacent doubles are 2^-15 seconds apart, about 0.00003, so the
            // tolerance spans roughly three steps. Milliseconds count forward before 1970 too:
            // 23:59:59.250 is -0.75, which is 0.25 after -1.
            EXPECT_LE(std::abs(seconds - whole - millisecond / 1000.0), 1e-4) << text;
        }
    }
    EXPECT_EQ(misread, 0);
}

TEST(DateCodingTests, ConversionsThatCannotHoldADateRefuseItInsteadOfWrapping) {
    // A nanosecond time point decoded from a date it cannot hold.
    JSONDecoder seconds;
    seconds.dateDecodingStrategy = DateDecodingStrategy::secondsSince1970();
    using Nanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;
    EXPECT_EQ(seconds.decode<Nanoseconds>("2000000000").time_since_epoch(), std::chrono::seconds(2000000000));
    // About two seconds below the largest 64-bit nanosecond count, so the range check must not
    // reject too early.
    EXPECT_NO_THROW((void)seconds.decode<Nanoseconds>("9223372035"));
    for (const char* text : {"10413792000", "-62135596800", "253402300799"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)seconds.decode<Nanoseconds>(text), DecodingError);
    }
    // Text with four year digits holds the years 0 to 9999 only.
    JSONEncoder iso;
    iso.dateEncodingStrategy = DateEncodingStrategy::iso8601();
    // One second after the end of year 9999, one second before the start of year 0, and a value
    // beyond any 64-bit count.
    for (double beyond : {253402300800.0, -62167219201.0, 1e300}) {
        SCOPED_TRACE(beyond);
        EXPECT_EQ(ISO8601DateFormatter{}.string(secondsDate(beyond)), std::nullopt);
        EXPECT_THROW((void)iso.encode(secondsDate(beyond)), EncodingError);
    }

    // The one conversion into integer time points.
    EXPECT_EQ(timePointIfRepresentable<std::chrono::nanoseconds>(secondsDate(10413792000)), std::nullopt);
    // NaN has no integer value and converting it is undefined in C++, so the result must be empty.
    EXPECT_EQ(timePointIfRepresentable<std::chrono::seconds>(secondsDate(std::nan(""))), std::nullopt);
    // Default rounding goes down, not toward zero: -1.5 becomes -2, while towardZero gives -1.
    EXPECT_EQ(timePointIfRepresentable<std::chrono::seconds>(secondsDate(-1.5))->time_since_epoch().count(), -2);
    EXPECT_EQ(timePointIfRepresentable<std::chrono::seconds>(secondsDate(-1.5), DateRounding::towardZero)
                  ->time_since_epoch()
                  .count(),
              -1);
    EXPECT_EQ(timePointIfRepresentable<std::chrono::seconds>(secondsDate(253402300799))->time_since_epoch().count(),
              253402300799);
    using Milliseconds = std::chrono::sys_time<std::chrono::milliseconds>;
    // Integer sources are range-checked as well: this count times 1000000 is about 2.5e20, above
    // the 64-bit limit of about 9.2e18.
    EXPECT_EQ(timePointIfRepresentable<std::chrono::nanoseconds>(Milliseconds(std::chrono::milliseconds(253402300799000))),
              std::nullopt);
    EXPECT_EQ(timePointIfRepresentable<std::chrono::nanoseconds>(Milliseconds(std::chrono::milliseconds(1500)))
                  ->time_since_epoch()
                  .count(),
              1'500'000'000);
}

}  // namespace date_coding_tests
