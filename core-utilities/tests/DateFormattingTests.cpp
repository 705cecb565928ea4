/*
 * Checks the text for dates relative to a reference moment, the conversion of time points to whole
 * milliseconds, and the text for byte counts. The fixture sets ICU's default locale and time zone,
 * so the expected English texts and New York day boundaries do not depend on the machine's
 * settings. utc() builds most date inputs, and icuNumber() supplies ICU's own number text to
 * compare the byte-count rounding with. The defaults are process-wide, so a test that changes one
 * has to put it back.
 */
#include "nvk/ByteCountFormatter.h"
#include "nvk/DateFormatting.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nvk {
namespace date_formatting_tests {

using namespace std::chrono;

class DateFormatting : public ::testing::Test {
protected:
    // Runs once before the suite's first test, and the defaults stay in place afterwards.
    // adoptDefault() takes ownership of the new zone, so it must not be deleted here.
    static void SetUpTestSuite() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }
};

// Adds the time of day to midnight UTC without any zone conversion. The month must be a valid one,
// as converting an invalid year_month_day to sys_days gives an unspecified value.
SystemDate utc(int year, unsigned month, unsigned day, int hour, int minute) {
    return sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))) +
           hours(hour) + minutes(minute);
}

// Passed explicitly so that days change at midnight UTC and not in the default New York zone.
const FormattingCalendar kUTC{"gregorian", "UTC"};

TEST_F(DateFormatting, RelativeTextsForTodayAndYesterday) {
    // At 23:30 both three hours earlier and twenty minutes later still fall on the 14th, so these
    // cases stay within today.
    const SystemDate reference = utc(2024, 3, 14, 23, 30);
    EXPECT_EQ(relativeDescription(reference - minutes(10), reference, kUTC), "10 minutes ago");
    // This is 24.5 hours before the reference; the calendar day decides, not the elapsed time.
    EXPECT_EQ(relativeDescription(utc(2024, 3, 13, 23, 0), reference, kUTC), "yesterday");
    EXPECT_EQ(relativeDescription(reference - hours(3), reference, kUTC), "3 hours ago");
    EXPECT_EQ(relativeDescription(reference, reference, kUTC), "now");
    EXPECT_EQ(relativeDescription(reference + minutes(20), reference, kUTC), "in 20 minutes");
}

TEST_F(DateFormatting, OtherDaysAreAbbreviatedDates) {
    const SystemDate reference = utc(2024, 3, 14, 12, 0);
    EXPECT_EQ(relativeDescription(utc(2024, 3, 12, 12, 0), reference, kUTC), "Mar 12, 2024");
    // Only 13 hours ahead, but already the next day: tomorrow gets a date and has no wording of
    // its own.
    EXPECT_EQ(relativeDescription(utc(2024, 3, 15, 1, 0), reference, kUTC), "Mar 15, 2024");
    EXPECT_EQ(relativeDescription(utc(2023, 1, 5, 9, 0), reference, kUTC), "Jan 5, 2023");
}

TEST_F(DateFormatting, DaysAreCountedInTheChosenCalendar) {
    // 03:00 UTC on the 14th is still the 13th in New York (the default zone).
    const SystemDate reference = utc(2024, 3, 14, 3, 0);
    // New York is four hours behind UTC on these dates, so this is 19:00 on the 12th there and the
    // reference is 23:00 on the 13th.
    const SystemDate date = utc(2024, 3, 12, 23, 0);  // the 12th in both zones
    EXPECT_EQ(relativeDescription(date, reference, kUTC), "Mar 12, 2024");  // two days before in UTC
    EXPECT_EQ(relativeDescription(date, reference), "yesterday");         // the day before in New York
    EXPECT_EQ(relativeDescription(date, reference, FormattingCalendar{"gregorian", "America/New_York"}),
              "yesterday");
}

TEST_F(DateFormatting, MillisecondsSince1970) {
    using DoubleSeconds = duration<double>;
    using DoubleDate = time_point<system_clock, DoubleSeconds>;
    EXPECT_EQ(millisecondsSince1970(DoubleDate(DoubleSeconds(0.0015))), 1);
    // Fractions are cut toward zero: -1.5 ms becomes -1, where rounding down would give -2.
    EXPECT_EQ(millisecondsSince1970(DoubleDate(DoubleSeconds(-0.0015))), -1);
    // 1e17 seconds are 1e20 ms, above the 64-bit limit of about 9.22e18, so the result is held at
    // the limit. A plain cast of such a double to an integer would be undefined.
    EXPECT_EQ(millisecondsSince1970(DoubleDate(DoubleSeconds(1e17))), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(millisecondsSince1970(DoubleDate(DoubleSeconds(-1e17))), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(millisecondsSince1970(utc(2024, 3, 14, 0, 0)), 1710374400000);
    EXPECT_EQ(millisecondsSince1970(SystemDate(nanoseconds(1'999'999))), 1);
}

TEST_F(DateFormatting, ByteCounts) {
    using F = ByteCountFormatter;
    struct Case {
        std::int64_t count;
        F::CountStyle style;
        F::Units units;
        const char* expected;
    };
    // File style divides by powers of 1000, memory style by powers of 1024. KB shows no fraction
    // digits, MB at most one and GB at most two, with halves rounded up and trailing zeros
    // dropped: 1500 bytes are 1.5 KB and print as 2 KB. INT64_MIN needs its own cases because its
    // magnitude does not fit in a signed 64-bit integer. INT64_MAX / 2^60 is just under 8, hence 8
    // EB in memory style.
    const std::vector<Case> cases{
        {0, F::CountStyle::file, F::useDefault, "Zero KB"},
        {0, F::CountStyle::file, F::useBytes, "Zero bytes"},
        {1, F::CountStyle::file, F::useDefault, "1 byte"},
        {999, F::CountStyle::file, F::useDefault, "999 bytes"},
        {1000, F::CountStyle::file, F::useDefault, "1 KB"},
        {1500, F::CountStyle::file, F::useDefault, "2 KB"},
        {1'500'000, F::CountStyle::file, F::useDefault, "1.5 MB"},
        {1'000'000, F::CountStyle::file, F::useDefault, "1 MB"},
        {1'234'567'890, F::CountStyle::file, F::useDefault, "1.23 GB"},
        {999'999, F::CountStyle::file, F::useDefault, "1 MB"},  // rounds up into the next unit
        {1024, F::CountStyle::memory, F::useDefault, "1 KB"},
        {1024, F::CountStyle::file, F::useDefault, "1 KB"},
        {2'000'000, F::CountStyle::file, F::useKB, "2,000 KB"},
        {123'456, F::CountStyle::file, F::useBytes, "123,456 bytes"},
        {500, F::CountStyle::file, F::useMB, "0 MB"},
        // Every 64-bit count has a text; bytes are written exactly.
        {-1, F::CountStyle::file, F::useDefault, "-1 byte"},
        {INT64_MAX, F::CountStyle::file, F::useDefault, "9.22 EB"},
        {INT64_MIN, F::CountStyle::file, F::useDefault, "-9.22 EB"},
        {INT64_MAX, F::CountStyle::memory, F::useDefault, "8 EB"},
        {INT64_MIN, F::CountStyle::memory, F::useDefault, "-8 EB"},
        {INT64_MAX, F::CountStyle::file, F::useBytes, "9,223,372,036,854,775,807 bytes"},
        {INT64_MIN, F::CountStyle::file, F::useBytes, "-9,223,372,036,854,775,808 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formattedByteCount(c.count, c.style, c.units), c.expected) << c.count;
    }
    EXPECT_EQ(formattedSize(std::string()), "Zero KB");
    // The vector's 2048 bytes are 2.048 KB in file style, rounded to 2.
    EXPECT_EQ(formattedSize(std::vector<std::uint8_t>(2048)), "2 KB");
}

// ICU's own text for value, as the formatter asks for it.
std::string icuNumber(double value, int maxFraction) {
    // ICU calls do nothing once status holds a failure, so the single check at the end covers both
    // steps. The text "failed" then cannot match a formatted count.
    UErrorCode status = U_ZERO_ERROR;
    // Half-up is requested explicitly because ICU rounds halves to even by default: 1.25 with one
    // digit gives 1.3 here, not 1.2.
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                               .precision(icu::number::Precision::maxFraction(maxFraction))
                               .roundingMode(UNUM_ROUND_HALFUP)
                               .formatDouble(value, status);
    std::string text;
    formatted.toString(status).toUTF8String(text);
    return U_SUCCESS(status) ? text : "failed";
}

// Where the locale writes numbers plainly the formatter writes them itself;
// around every rounding step of MB (one fraction digit) and GB (two) its
// text is ICU's.
TEST_F(DateFormatting, ByteCountsRoundAsTheLocaleNumberFormat) {
    struct Range {
        std::int64_t unit;
        std::int64_t step;  // one unit of the last fraction digit
        // Steps skipped between samples. 7 and 71 share no factor with 10, so the last digit still
        // takes all ten values.
        std::int64_t stride;
        int fraction;
        const char* name;
    };
    for (const Range range : {Range{1'000'000, 100'000, 7, 1, " MB"}, Range{1'000'000'000, 10'000'000, 71, 2, " GB"}}) {
        // m counts steps of the last digit. For MB it starts at 10, meaning 1.0 MB, and stays
        // below 9990, meaning 999.0 MB, so rounding never reaches the next unit.
        for (std::int64_t m = range.unit / range.step; m < 999 * range.unit / range.step; m += range.stride) {
            // Offsets in hundredths of a step: 49, 50 and 51 lie just below, at and just above the
            // rounding point. For MB, m = 17 and d = 50 give 1,750,000 bytes, or 1.75 MB.
            for (const std::int64_t d : {-1, 0, 1, 49, 50, 51}) {
                const std::int64_t count = m * range.step + d * range.step / 100;
                // The lowest m with d = -1 falls under one unit, such as 999,000 bytes, where the
                // text would no longer be in this unit.
                if (count < range.unit) continue;
                const double value = static_cast<double>(count) / static_cast<double>(range.unit);
                ASSERT_EQ(formattedByteCount(count, ByteCountFormatter::CountStyle::file, ByteCountFormatter::useDefault),
                          icuNumber(value, range.fraction) + range.name)
                    << count;
            }
        }
    }
    // Elsewhere ICU writes them, in the locale's own form.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string german = formattedByteCount(1'500'000, ByteCountFormatter::CountStyle::file,
                                                  ByteCountFormatter::useDefault);
    // The text was taken while German was the default; the locale goes back before the check so
    // that later tests see en_US again.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(german, "1,5 MB");
}

}  // namespace
}  // namespace nvk
