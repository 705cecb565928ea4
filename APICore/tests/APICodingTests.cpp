/*
 * Checks how the API encoder and decoder treat key names, dates, decode failures and non-finite
 * numbers. Small probe types declared beside the tests read or write a single key, so a mismatch
 * points at the coder settings rather than at a model. Key and date rules run over tables of
 * cases, and the input is printed when a case fails. The reporter test instead reads the shared
 * log journal, which has to be emptied before the step under test.
 */
#include "APICoreTestSupport.h"

#include "nvk/APICoding.h"
#include "nvk/APILog.h"
#include "nvk/OnDecodeError.h"
#include "nvk/ResilientDecodableArray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace nvk;

namespace api_coding_tests {

using namespace std::chrono;
using test_support::decodeAPI;

// Builds expected dates from calendar fields, read as UTC because sys_days counts days from
// 1970-01-01. The sum is taken in milliseconds and then cast to Date's own unit, so utc(1970, 1,
// 1, 0, 1, 0, 500) is 60500 ms after the epoch.
Date utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return time_point_cast<Date::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                           seconds(s) + milliseconds(ms));
}

// Writes one key given at run time, or reads the keys of an object as the
// decoder's key rule turns them.
struct KeyProbe {
    std::string key;
    // Filled by decode only. encode does not read it, so the encoding cases pass it empty.
    std::vector<std::string> decodedKeys;
    static KeyProbe decode(Decoder& decoder) { return {{}, decoder.container().allKeys()}; }
    // The fixed value 1 leaves the key as the only varying part of the expected text, as in
    // {"reset_after":1}.
    void encode(Encoder& encoder) const { encoder.container().encode(key, 1); }
};

// The coding key is createdAt while the JSON mostly says created_at, so a date here depends on the
// key conversion as well as on the date strategy.
struct Stamped {
    Date at;
    static Stamped decode(Decoder& decoder) { return {decoder.container().decode<Date>("createdAt")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("createdAt", at); }
};

TEST(APICodingTests, KeyConversionBothWays) {
    struct Case {
        std::string modelKey;
        std::string wireKey;
    };
    // A run of capitals is one word, but its last capital starts the next word when a small letter
    // follows: myURLProperty splits into my, URL and Property. A capital at the very start is
    // split from the run behind it, which is why URL alone gives u_rl.
    const std::vector<Case> toSnake = {
        {"conversationId", "conversation_id"}, {"myURLProperty", "my_url_property"}, {"requestID", "request_id"},
        {"resetAfter", "reset_after"},         {"URL", "u_rl"},                       {"single", "single"},
        {"_leading", "_leading"},              {"", ""},
    };
    for (const auto& c : toSnake) {
        EXPECT_EQ(APICoding::encoder().encode(KeyProbe{c.modelKey, {}}), "{\"" + c.wireKey + "\":1}") << c.modelKey;
    }
    // Here wireKey is the input and modelKey the expected result. Underscores at either end are
    // kept, the pieces between are lowercased and joined with each later piece capitalized, and
    // the empty piece in already__camel drops out. The tables are not inverses: myURLProperty goes
    // out as my_url_property, which comes back as myUrlProperty.
    const std::vector<Case> fromSnake = {
        {"conversationId", "conversation_id"},
        {"cfDetails", "cf_details"},
        {"resetAfter", "reset_after"},
        // request_id can never match a coding key written requestID.
        {"requestId", "request_id"},
        // One piece stays exactly as written.
        {"conversationId", "conversationId"},
        {"Single", "Single"},
        {"__leadingAndTrailing__", "__leading_and_trailing__"},
        {"_leadingAndTrailing_", "_leading_and_trailing_"},
        {"alreadyCamel", "already__camel"},
        {"___", "___"},
        {"", ""},
        {"myUrlProperty", "MY_URL_PROPERTY"},
    };
    for (const auto& c : fromSnake) {
        const auto probe = decodeAPI<KeyProbe>("{\"" + c.wireKey + "\":1}");
        // Comparing with a list of one also checks the count, so a key reported under both
        // spellings would fail.
        EXPECT_EQ(probe.decodedKeys, std::vector<std::string>{c.modelKey}) << c.wireKey;
    }
}

TEST(APICodingTests, DatesAreWrittenAsSecondsSince1970) {
    EXPECT_EQ(APICoding::encoder().encode(Stamped{utc(1970, 1, 1, 0, 1, 0, 500)}), "{\"created_at\":60.5}");
    EXPECT_EQ(APICoding::encoder().encode(Stamped{utc(1970, 1, 1)}), "{\"created_at\":0.0}");
    // This date is about 1.7e9 seconds after the epoch, where neighbouring doubles lie about 0.24
    // microseconds apart. The .678 cannot be carried exactly, so the check below allows a small
    // difference instead of asking for equality.
    const Stamped back = decodeAPI<Stamped>(APICoding::encoder().encode(Stamped{utc(2024, 1, 2, 3, 4, 5, 678)}));
    // Seconds travel as a double: exact to well under a microsecond.
    EXPECT_LT(abs(back.at - utc(2024, 1, 2, 3, 4, 5, 678)), microseconds(1));
}

TEST(APICodingTests, DateForms) {
    struct Case {
        std::string json;
        Date expected;
    };
    // Bare numbers are seconds since 1970, negative before it. Text without a zone is read as UTC,
    // and an offset is subtracted: 03:04:05.678+0100 becomes 02:04:05.678. Signed 64-bit
    // nanoseconds run out on 2262-04-11, so the 2262-04-12 case sits just past that limit.
    const std::vector<Case> cases = {
        {"0", utc(1970, 1, 1)},
        {"60.5", utc(1970, 1, 1, 0, 1, 0, 500)},
        {"60", utc(1970, 1, 1, 0, 1, 0)},
        {"\"2024-01-02T03:04:05.678\"", utc(2024, 1, 2, 3, 4, 5, 678)},
        {"\"2024-01-02T03:04:05.678+0100\"", utc(2024, 1, 2, 2, 4, 5, 678)},
        {"\"2024-01-02T03:04:05\"", utc(2024, 1, 2, 3, 4, 5)},
        {"\"2024-01-02T03:04:05Z\"", utc(2024, 1, 2, 3, 4, 5)},
        {"\"2024-01-02T03:04:05+01:00\"", utc(2024, 1, 2, 2, 4, 5)},
        {"\"2024-01-02 03:04:05.678+0000\"", utc(2024, 1, 2, 3, 4, 5, 678)},
        {"\"2024-01-02\"", utc(2024, 1, 2)},
        // Beyond the nanosecond clock's years, each form.
        {"253402300799", utc(9999, 12, 31, 23, 59, 59)},
        {"-62135596800", utc(1, 1, 1)},
        {"\"9999-12-31\"", utc(9999, 12, 31)},
        {"\"0001-01-01\"", utc(1, 1, 1)},
        {"\"2300-01-01T00:00:00Z\"", utc(2300, 1, 1)},
        {"\"9999-12-31T23:59:59.999\"", utc(9999, 12, 31, 23, 59, 59, 999)},
        {"\"1600-06-30T12:00:00.250+0200\"", utc(1600, 6, 30, 10, 0, 0, 250)},
        {"\"2262-04-12T00:00:00\"", utc(2262, 4, 12)},
        {"\"9999-12-31 23:59:59.000+0000\"", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        // The value is spliced in raw, so text cases carry their own escaped quotes and numbers do
        // not.
        EXPECT_EQ(decodeAPI<Stamped>("{\"created_at\":" + c.json + "}").at, c.expected) << c.json;
    }
}

TEST(APICodingTests, EachParserTakesOnlyItsWholeForm) {
    const auto parsers = APICoding::dateFormatters();
    struct Case {
        const char* text;
        int acceptedBy;  // 1-based; 0 for none
    };
    const std::vector<Case> cases = {
        {"2024-01-02T03:04:05.678", 1},
        {"2024-01-02T03:04:05.678+0100", 2},
        {"2024-01-02T03:04:05", 3},
        {"2024-01-02T03:04:05Z", 4},
        {"2024-01-02 03:04:05.678+0000", 5},
        {"2024-01-02", 6},
        {"9999-12-31", 6},
        {"2300-01-01T00:00:00Z", 4},
        {"02/01/2024", 0},
        {"2024-13-02", 0},
        {"2024-01-02x", 0},
        {" 2024-01-02", 0},
        {"2024-01-02 ", 0},
        {"2024-01-02  03:04:05.678+0000", 0},
        {"2024-01-02\u00a003:04:05.678+0000", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 6; ++i) {
            // i counts from 0 and acceptedBy from 1. With acceptedBy at 0 no i can match, so all
            // six parsers have to refuse. Only acceptance is checked here; DateForms checks the
            // values.
            EXPECT_EQ(parsers[static_cast<std::size_t>(i)]->date(c.text).has_value(), i + 1 == c.acceptedBy)
                << c.text << " with parser " << i + 1;
        }
    }
    // The same six shared parsers on every call.
    EXPECT_EQ(APICoding::dateFormatters(), parsers);
}

TEST(APICodingTests, DateFailures) {
    // Caught by hand because the fields of the error are checked too. The FAIL after the call is
    // needed, or a decode that succeeds would go unnoticed.
    try {
        decodeAPI<Stamped>("{\"created_at\":\"02/01/2024\"}");
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Unable to decode date string");
        // The path gives the model's key, createdAt, although the JSON says created_at.
        EXPECT_EQ(codingPathDescription(error.codingPath()), "createdAt");
        EXPECT_EQ(error.context().underlyingError, nullptr);
    }
    try {
        decodeAPI<Stamped>("{\"created_at\":true}");
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        // true is neither a number nor text, and the mismatch that gets out names String rather
        // than a number type.
        EXPECT_EQ(error.type(), "String");
    }
    // An optional date is still read when its key holds something.
    struct OptionalStamp {
        std::optional<Date> at;
        static OptionalStamp decode(Decoder& decoder) { return {decoder.container().decodeIfPresent<Date>("at")}; }
    };
    EXPECT_FALSE(decodeAPI<OptionalStamp>("{\"at\":null}").at);
    // Optional does not mean lenient: null gives an empty value, but text that is no date still
    // throws.
    EXPECT_THROW(decodeAPI<OptionalStamp>("{\"at\":\"soon\"}"), DecodingError);
}

TEST(APICodingTests, CustomStrategyForAnotherDecoder) {
    JSONDecoder decoder;
    // Only the date strategy is borrowed. This decoder keeps its own key rule, so the JSON below
    // spells createdAt as the model does.
    decoder.dateDecodingStrategy = APICoding::dateDecodingStrategy();
    EXPECT_EQ(decoder.decode<Stamped>("{\"createdAt\":\"2024-01-02\"}").at, utc(2024, 1, 2));
}

// The type's name is part of the expected log message, so renaming it breaks the reporter test.
struct Foo {
    int value = 0;
    static Foo decode(Decoder& decoder) { return {decoder.container().decode<int>("value")}; }
};

TEST(APICodingTests, DecodeErrorReporterLogsOnTheAPILog) {
    test_support::apiLogJournal();
    // Drops what earlier tests in the process have logged, so the counts below cover this test
    // alone.
    test_support::takeLogEvents("api");
    const auto& info = APICoding::decoder().userInfo;
    // Asserted, not just expected, because the next line reads the first entry.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info.begin()->first, "com.norvik.chat.onDecodeErrorKey");

    reportAPIDecodeError(typeid(Foo), DecodingError::dataCorrupted({{}, "bad", nullptr}));
    auto events = test_support::takeLogEvents("api");
    ASSERT_EQ(events.size(), 1u);
    // The name comes without its namespace, and the error travels beside the message instead of
    // inside it.
    EXPECT_EQ(events[0].message, "Cannot decode object of type Foo");
    EXPECT_EQ(events[0].level, LogLevel::error);
    ASSERT_NE(events[0].error, nullptr);
    EXPECT_EQ(events[0].error->description(), "bad");

    // Through the decoder: a resilient array reports the element it skips
    // and decoding goes on.
    const auto list = decodeAPI<ResilientDecodableArray<Foo>>("[{\"value\":1},{\"value\":\"x\"},{\"value\":3}]");
    // The middle element has "x" where an int is needed and is left out, so three elements give
    // two values and one log event.
    EXPECT_EQ(list.wrappedValue.size(), 2u);
    events = test_support::takeLogEvents("api");
    ASSERT_EQ(events.size(), 1u);
    // rfind from position 0 can match only at the start, so this is a prefix test. The rest of the
    // type's spelling is left open.
    EXPECT_EQ(events[0].message.rfind("Cannot decode object of type ResilientDecodableArray<", 0), 0u)
        << events[0].message;
}

TEST(APICodingTests, NonFiniteNumbersAreRefused) {
    struct Ratio {
        double value;
        void encode(Encoder& encoder) const { encoder.container().encode("value", value); }
    };
    // JSON has no number for infinity, so encoding has to throw instead of writing text that a
    // JSON reader would reject.
    EXPECT_THROW(APICoding::encoder().encode(Ratio{std::numeric_limits<double>::infinity()}), EncodingError);
}

}  // namespace api_coding_tests
