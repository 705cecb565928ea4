/*
 * Checks that Retry-After values are turned into a wait in seconds, measured from a fixed present
 * so the results don't depend on the clock. A table drives parseRetryAfter directly with
 * well-formed, oversized and malformed texts, and a second test goes through retryAfter to reach
 * the same kind of value from a response's fields.
 */
#include "nvk/RetryAfter.h"
#include "nvk/URLResponse.h"

#include <gtest/gtest.h>

#include <string>

namespace nvk {
namespace retry_after_tests {

using std::chrono::seconds;

// 1994-11-06 08:49:37 UTC, the date of HTTP's own examples.
constexpr std::chrono::system_clock::time_point kNow{seconds(784111777)};

// Three outcomes are kept apart: a wait, a wait of zero for "0" or a date gone by, and nullopt for
// text that is neither seconds nor a date. Numbers too large to hold and dates far ahead are cut
// to kLongestRetryAfter instead of being refused.
TEST(RetryAfterTest, ReadsSecondsAndEveryDateFormAndNothingElse) {
    struct Case {
        std::string value;
        std::optional<seconds> expected;
    };
    // Most dates name 08:50:37, one minute after kNow, hence 60. Second 60 counts as the start of
    // the next minute: from 08:49:37 to 08:51:00 is 83 seconds, while second 61 is refused. The
    // value with a NUL inside is built with an explicit length of 3, since a plain literal would
    // end at the NUL and read as "6".
    const Case cases[] = {
        {"0", seconds(0)},
        {"60", seconds(60)},
        {" 120\t", seconds(120)},
        {"99999999999999999999999", kLongestRetryAfter},
        {"Sun, 06 Nov 1994 08:50:37 GMT", seconds(60)},
        {"Sunday, 06-Nov-94 08:50:37 GMT", seconds(60)},
        {"Sun Nov  6 08:50:37 1994", seconds(60)},
        // Gone by: no wait.
        {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},
        {"Fri, 31 Dec 9999 23:59:59 GMT", kLongestRetryAfter},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"60, 60", std::nullopt},
        {"+60", std::nullopt},
        {std::string("6\0" "0", 3), std::nullopt},
        {"soon", std::nullopt},
        // A leap second, and the 29th of February of a leap year.
        {"Sun, 06 Nov 1994 08:50:60 GMT", seconds(83)},
        {"Thu, 29 Feb 1996 00:00:00 GMT", kLongestRetryAfter},
        // Dates are read whole, against their grammar.
        {"Sun, 06 Nov 1994 08:50:37 GMT, Sun, 06 Nov 1994 08:51:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:37 GMT garbage", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:37 GMTX", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:37 +0000", std::nullopt},
        {"Sun, 6 Nov 1994 08:50:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:50:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994  08:50:37 GMT", std::nullopt},
        {"Sun,06 Nov 1994 08:50:37 GMT", std::nullopt},
        {"sun, 06 nov 1994 08:50:37 gmt", std::nullopt},
        {"Sun, 06 November 1994 08:50:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:50:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-94 08:50:37 GMT trailing", std::nullopt},
        {"Sunday, 06-Nov-1994 08:50:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:50:37 GMT", std::nullopt},
        {"Sun Nov  6 08:50:37 1994 GMT", std::nullopt},
        {"Sun Nov 6 08:50:37 1994", std::nullopt},
        {"Sun Nov  6 08:50:37 94", std::nullopt},
        // Dates that do not exist.
        {"Sun, 31 Feb 1994 08:50:37 GMT", std::nullopt},
        {"Sun, 29 Feb 1995 08:50:37 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:50:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:50:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:61 GMT", std::nullopt},
        {"Sunday, 31-Feb-94 08:50:37 GMT", std::nullopt},
        {"Sun Feb 31 08:50:37 1994", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the value in a failure, as all rows share one expectation.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseRetryAfter(c.value, kNow), c.expected);
    }
}

// The field is stored in lower case to show that the lookup ignores case. A response without it
// gives nullopt, which a caller can tell from a wait of zero.
TEST(RetryAfterTest, ReadsTheResponsesFieldWhateverItsCase) {
    const auto url = *URL::parse("https://example.invalid/");
    const HTTPURLResponse with(url, 429, {{"retry-after", "30"}});
    const HTTPURLResponse without(url, 429, {});
    EXPECT_EQ(retryAfter(with, kNow), seconds(30));
    EXPECT_EQ(retryAfter(without, kNow), std::nullopt);
}

}  // namespace retry_after_tests
}  // namespace nvk
