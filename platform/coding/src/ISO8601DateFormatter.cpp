#include "nvk/ISO8601DateFormatter.h"

#include <chrono>
#include <cstdio>

namespace nvk {

namespace {

// Exactly `digits` decimal digits at text[at].
std::optional<int> readISODigits(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool hasISOChar(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

// The zone designator: "Z", "+hh:mm" or "+hhmm"; minutes east of UTC.
std::optional<int> zoneOffsetMinutes(std::string_view zone) {
    if (zone == "Z") return 0;
    if (zone.size() != 5 && zone.size() != 6) return std::nullopt;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    if (zone.size() == 6 && zone[3] != ':') return std::nullopt;
    const auto hours = readISODigits(zone, 1, 2);
    const auto minutes = readISODigits(zone, zone.size() - 2, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return (*hours * 60 + *minutes) * (zone[0] == '-' ? -1 : 1);
}

}  // namespace

std::optional<std::string> ISO8601DateFormatter::string(Date date) const {
    using namespace std::chrono;
    auto milliseconds = timePointIfRepresentable<std::chrono::milliseconds>(date);
    if (!milliseconds) return std::nullopt;
    // The double nearest a millisecond may lie just below it, as a date read
    // from text with milliseconds can: that date is written as that
    // millisecond, not truncated into the one before.
    if (const auto next = *milliseconds + std::chrono::milliseconds(1); Date(next) == date) milliseconds = next;
    const auto day = floor<days>(*milliseconds);
    const year_month_day ymd(day);
    if (!ymd.ok() || ymd.year() < year(0) || ymd.year() > year(9999)) return std::nullopt;
    const hh_mm_ss time(*milliseconds - day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string result(text);
    if (fractionalSeconds) {
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(time.subseconds().count()));
        result += text;
    }
    return result + "Z";
}

std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    using namespace std::chrono;
    const auto year = readISODigits(text, 0, 4);
    const auto month = readISODigits(text, 5, 2);
    const auto dayOfMonth = readISODigits(text, 8, 2);
    const auto hour = readISODigits(text, 11, 2);
    const auto minute = readISODigits(text, 14, 2);
    const auto second = readISODigits(text, 17, 2);
    if (!year || !month || !dayOfMonth || !hour || !minute || !second || !hasISOChar(text, 4, '-') ||
        !hasISOChar(text, 7, '-') || !hasISOChar(text, 10, 'T') || !hasISOChar(text, 13, ':') ||
        !hasISOChar(text, 16, ':')) {
        return std::nullopt;
    }
    const year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                             std::chrono::day(static_cast<unsigned>(*dayOfMonth))};
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::size_t at = 19;
    nanoseconds fraction{0};
    if (fractionalSeconds) {
        if (!hasISOChar(text, at, '.')) return std::nullopt;
        ++at;
        std::int64_t scale = 100'000'000;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - start >= 9) return std::nullopt;
            fraction += nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    const auto offset = zoneOffsetMinutes(text.substr(at));
    if (!offset) return std::nullopt;
    const auto local = sys_days(ymd) + hours(*hour) + minutes(*minute) + seconds(*second);
    if (fraction % milliseconds(1) == nanoseconds(0)) {
        // Whole milliseconds (at most 2^48 of them up to the year 9999) are
        // exact as a double: the date is their nearest double, as every
        // reader of whole milliseconds makes it, and writes back the same.
        return Date(sys_time<milliseconds>(local - minutes(*offset)) + duration_cast<milliseconds>(fraction));
    }
    // Whole seconds and the fraction summed once, in extended precision, so
    // the date is the double nearest the written time.
    const auto whole = static_cast<long double>((local - minutes(*offset)).time_since_epoch().count());
    return Date(duration<double>(static_cast<double>(whole + static_cast<long double>(fraction.count()) / 1e9L)));
}

}  // namespace nvk
