/*
 * Checks small formatting helpers against tables of input and expected output: initials taken from
 * names, dates snapped to even seconds, numbers written as JSON, coarse labels for durations and
 * time zone offsets. The tests share no state and can run in any order. Where a table drives the
 * test, the input is streamed into the assertion, so a failing row can be told from its
 * neighbours.
 */
#include "nvk/FormattingHelpers.h"

#include "nvk/Error.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <cmath>
#include <limits>

namespace formatting_helpers_tests {

using namespace nvk;
using namespace std::chrono;

TEST(FormattingHelpersTests, Initials) {
    const Locale english("en_US");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ann", "A"},
        {"Ann Lee", "AL"},
        {"ann maria de lee", "AL"},                  // middle names are left out
        {"\xC3\xA9mile zola", "\xC3\x89Z"},         // upper-cased beyond ASCII
        {"\xE5\xBC\xA0 \xE4\xB8\x89", "\xE5\xBC\xA0\xE4\xB8\x89"},  // no case: kept
        {"e\xCC\x81lise bo", "E\xCC\x81" "B"},      // a whole character, combining mark included
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(PersonNameInitialsFormatter::initials(name, english), expected) << name;
    EXPECT_EQ(PersonNameInitialsFormatter::initials(PersonNameComponents{}, english), std::nullopt);
    PersonNameComponents blank;
    // A given name that is present but holds only a space must give no value, just as absent
    // components do.
    blank.givenName = " ";
    EXPECT_EQ(PersonNameInitialsFormatter::initials(blank, english), std::nullopt);
}

TEST(FormattingHelpersTests, SecondPrecisionDateRoundsToTwoSeconds) {
    const auto at = [](double seconds) {
        return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
    };
    // The stored value is the nearest multiple of two, with halves going away from zero: 3 / 2 =
    // 1.5 rounds to 2 and is stored as 4, -1 / 2 = -0.5 rounds to -1 and is stored as -2, while
    // 2.9 / 2 = 1.45 rounds to 1 and is stored as 2.
    const std::vector<std::pair<double, double>> cases = {{3, 4}, {2.9, 2}, {-1, -2}, {1, 2}, {0.99, 0}, {5, 6}};
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(SecondPrecisionDate(at(given)).wrappedValue, at(stored)) << given;
    }
    SecondPrecisionDate date(at(1'700'000'001.2));
    nlohmann::json json = date;
    EXPECT_EQ(json.get<SecondPrecisionDate>(), date);
    date.wrappedValue = at(7);
    EXPECT_EQ(date.wrappedValue, at(7));  // assignment does not round
}

TEST(FormattingHelpersTests, NumberEncoding) {
    using T = NSNumber::StoredType;
    EXPECT_EQ(encodeNumber(NSNumber::boolean(true)), nlohmann::json(true));
    EXPECT_TRUE(encodeNumber(NSNumber(std::int64_t{42}, T::sInt32)).is_number_integer());
    EXPECT_EQ(encodeNumber(NSNumber(std::int64_t{42}, T::nsInteger)), nlohmann::json(42));
    EXPECT_TRUE(encodeNumber(NSNumber(1.5, T::cgFloat)).is_number_float());
    try {
        // The cast forces in a stored type that the encoder does not handle. The coding path given
        // here must come back unchanged in the error.
        encodeNumber(NSNumber(std::int64_t{1}, static_cast<T>(99)), {"a", "b"});
        ADD_FAILURE();
    } catch (const Error& error) {
        const auto* payload = error.as<EncodingInvalidValueError>();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->codingPath, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(payload->debugDescription, "NSNumber contains a type that cannot be encoded");
    }
}

TEST(FormattingHelpersTests, DurationBuckets) {
    // From 30 seconds up, an edge value belongs to the bucket it opens: 299 is still ~5m and 300
    // is already ~10m. NaN, which compares false with any number, is expected in the last bucket.
    const std::vector<std::pair<double, std::string>> cases = {
        {-0.1, "<0s"}, {0, "<1s"},    {1, "<1s"},     {1.5, "1s"},    {29.9, "29s"},  {30, "<1m"},
        {59.9, "<1m"}, {60, "~1m"},   {120, "~2m"},   {180, "~3m"},   {240, "~5m"},   {299, "~5m"},
        {300, "~10m"}, {600, "~20m"}, {1200, "~30m"}, {1800, ">30m"}, {std::nan(""), ">30m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(durationBucketDescription(seconds), text) << seconds;
}

TEST(FormattingHelpersTests, MinutesWestOfGMT) {
    const auto winter = sys_days(2024y / January / 15);
    const auto summer = sys_days(2024y / July / 15);
    // Minutes count towards the west, so zones east of Greenwich are negative. Paris is one hour
    // ahead in winter (-60) and two in summer (-120), which is why the helper needs the date.
    EXPECT_EQ(minutesWestOfGMT("Europe/Paris", winter), -60);
    EXPECT_EQ(minutesWestOfGMT("Europe/Paris", summer), -120);
    EXPECT_EQ(minutesWestOfGMT("America/New_York", winter), 300);
    EXPECT_EQ(minutesWestOfGMT("Asia/Kolkata", winter), -330);
    EXPECT_EQ(minutesWestOfGMT("GMT", winter), 0);
}

}  // namespace formatting_helpers_tests
