#include "nvk/RetryAfter.h"

#include "nvk/URLResponse.h"

#include <algorithm>
#include <array>
#include <string>

namespace nvk {

namespace retry_after {

namespace {

using namespace std::chrono;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text of an HTTP-date front to back; every step consumes what
// it matched and fails (leaving the reader failed) on anything else.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected) {
        if (!ok_ || !text_.starts_with(expected)) return ok_ = false;
        text_.remove_prefix(expected.size());
        return true;
    }
    // Exactly count digits.
    int digits(std::size_t count) {
        if (!ok_ || text_.size() < count || !std::all_of(text_.begin(), text_.begin() + count, isDigit)) {
            ok_ = false;
            return 0;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text_[i] - '0');
        text_.remove_prefix(count);
        return value;
    }
    // One of names, by its position (case matters, as in HTTP).
    template <std::size_t N>
    int oneOf(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            if (text_.starts_with(names[i])) {
                text_.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        ok_ = false;
        return 0;
    }
    // hour ":" minute ":" second, each two digits; a leap second allowed.
    std::optional<seconds> timeOfDay() {
        const int h = digits(2);
        literal(":");
        const int m = digits(2);
        literal(":");
        const int s = digits(2);
        if (!ok_ || h > 23 || m > 59 || s > 60) return std::nullopt;
        return hours(h) + minutes(m) + seconds(s);
    }
    // Whether the whole text was read.
    bool done() const { return ok_ && text_.empty(); }
    bool ok() const { return ok_; }

private:
    std::string_view text_;
    bool ok_ = true;
};

// The instant of a calendar date and a time of day (UTC); none for a date
// that does not exist (31 Feb).
std::optional<sys_seconds> instant(int y, int monthIndex, int d, std::optional<seconds> time) {
    const year_month_day date{year(y), month(static_cast<unsigned>(monthIndex + 1)), day(static_cast<unsigned>(d))};
    if (!time || !date.ok()) return std::nullopt;
    return sys_days(date) + *time;
}

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<sys_seconds> imfFixdate(std::string_view text) {
    Reader r(text);
    r.oneOf(kDays);
    r.literal(", ");
    const int d = r.digits(2);
    r.literal(" ");
    const int m = r.oneOf(kMonths);
    r.literal(" ");
    const int y = r.digits(4);
    r.literal(" ");
    const auto time = r.timeOfDay();
    r.literal(" GMT");
    return r.done() ? instant(y, m, d, time) : std::nullopt;
}

// The obsolete RFC 850 form: "Sunday, 06-Nov-94 08:49:37 GMT". Its year
// is the one with those last two digits no more than 50 years after now.
std::optional<sys_seconds> rfc850Date(std::string_view text, system_clock::time_point now) {
    Reader r(text);
    r.oneOf(kLongDays);
    r.literal(", ");
    const int d = r.digits(2);
    r.literal("-");
    const int m = r.oneOf(kMonths);
    r.literal("-");
    const int yy = r.digits(2);
    r.literal(" ");
    const auto time = r.timeOfDay();
    r.literal(" GMT");
    if (!r.done()) return std::nullopt;
    const int thisYear = static_cast<int>(year_month_day(floor<days>(now)).year());
    int y = thisYear - thisYear % 100 + yy;
    if (y > thisYear + 50) y -= 100;
    return instant(y, m, d, time);
}

// The asctime form: "Sun Nov  6 08:49:37 1994".
std::optional<sys_seconds> asctimeDate(std::string_view text) {
    Reader r(text);
    r.oneOf(kDays);
    r.literal(" ");
    const int m = r.oneOf(kMonths);
    r.literal(" ");
    int d = 0;
    if (text.size() > 8 && text[8] == ' ') {
        r.literal(" ");
        d = r.digits(1);
    } else {
        d = r.digits(2);
    }
    r.literal(" ");
    const auto time = r.timeOfDay();
    r.literal(" ");
    const int y = r.digits(4);
    return r.done() ? instant(y, m, d, time) : std::nullopt;
}

}  // namespace

}  // namespace retry_after

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
    using retry_after::isDigit;
    value = retry_after::trimmed(value);
    if (value.empty() || value.find('\0') != std::string_view::npos) return std::nullopt;
    if (std::all_of(value.begin(), value.end(), isDigit)) {
        // Counted digit by digit, saturating: a wait past the longest is the longest.
        long long seconds = 0;
        for (const char c : value) {
            seconds = std::min<long long>(seconds * 10 + (c - '0'), kLongestRetryAfter.count());
        }
        return std::chrono::seconds(seconds);
    }
    // An HTTP-date in one of its three forms, read whole.
    auto date = retry_after::imfFixdate(value);
    if (!date) date = retry_after::rfc850Date(value, now);
    if (!date) date = retry_after::asctimeDate(value);
    if (!date) return std::nullopt;
    // In whole seconds: a far date in the clock's nanoseconds would overflow.
    const auto wait = (*date - std::chrono::floor<std::chrono::seconds>(now)).count();
    return std::chrono::seconds(std::clamp<long long>(wait, 0, kLongestRetryAfter.count()));
}

std::optional<std::chrono::seconds> retryAfter(const HTTPURLResponse& response,
                                               std::chrono::system_clock::time_point now) {
    const auto value = response.value("Retry-After");
    if (!value) return std::nullopt;
    return parseRetryAfter(*value, now);
}

}  // namespace nvk
