/*
 * Turns a date into display text: a relative phrase when it falls on the reference's calendar day
 * or the day before, and a medium-style date otherwise. relativeDescription builds one ICU
 * calendar from the options and hands it to the helpers, so the day test, the unit difference and
 * the date format share one time zone and calendar system. sameDay and largestDifference move that
 * calendar's time, so each sets the time it needs before reading. ICU failures give an empty
 * string or the plain date, not an exception.
 */
#include "nvk/DateFormatting.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>
#include <utility>

namespace nvk {

namespace {

UDate toUDate(SystemDate date) {
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

std::unique_ptr<icu::Calendar> makeCalendar(const std::optional<FormattingCalendar>& calendarOptions) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> zone(
        calendarOptions && !calendarOptions->timeZoneID.empty()
            ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendarOptions->timeZoneID))
            : icu::TimeZone::createDefault());
    if (calendarOptions && !calendarOptions->identifier.empty()) locale.setKeywordValue("calendar", calendarOptions->identifier.c_str(), status);
    // A rejected keyword must not stop the next call, since ICU functions return at once when
    // handed a failed status.
    status = U_ZERO_ERROR;
    // createInstance adopts the zone even when it fails, hence release().
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), locale, status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// The era is compared too because year numbers repeat across eras: 1 BC and 1 AD both have year 1.
// An ICU failure answers false.
bool sameDay(icu::Calendar& calendar, UDate a, UDate b) {
    UErrorCode status = U_ZERO_ERROR;
    auto fields = [&](UDate date) {
        calendar.setTime(date, status);
        return std::array{calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
                          calendar.get(UCAL_MONTH, status), calendar.get(UCAL_DATE, status)};
    };
    const auto first = fields(a);
    const auto second = fields(b);
    return U_SUCCESS(status) && first == second;
}

// The largest calendar unit in which date differs from reference, with the
// difference in that unit (date - reference).
std::pair<double, URelativeDateTimeUnit> largestDifference(icu::Calendar& calendar, UDate date, UDate reference) {
    // Ordered from largest to smallest, because the first unit with a non-zero difference wins.
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> kUnits{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(reference, status);
    for (const auto& [field, unit] : kUnits) {
        // fieldDifference counts complete units and moves the calendar forward by them. With a
        // reference of 10:00 and a date of 07:30 the same day, year to day give 0 and hour gives
        // -2; the remaining 30 minutes are dropped.
        const std::int32_t difference = calendar.fieldDifference(date, field, status);
        if (U_FAILURE(status)) break;
        if (difference != 0) return {static_cast<double>(difference), unit};
    }
    return {0.0, UDAT_REL_UNIT_SECOND};
}

std::unique_ptr<icu::RelativeDateTimeFormatter> makeRelativeFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
        icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

// Built on first use and kept for the life of the process, so it keeps the default locale of that
// moment. A failed build is kept as null too.
const icu::RelativeDateTimeFormatter* sharedRelativeFormatter() {
    static const std::unique_ptr<icu::RelativeDateTimeFormatter> shared = makeRelativeFormatter();
    return shared.get();
}

std::string relativeText(const icu::RelativeDateTimeFormatter& formatter, icu::Calendar& calendar, UDate date,
                         UDate reference) {
    const auto [offset, unit] = largestDifference(calendar, date, reference);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    // format() prefers words where the locale has them, such as "yesterday" for -1 day in English.
    // A date two hours back across midnight still reads as hours, since its day difference is 0.
    formatter.format(offset, unit, text, status);
    std::string out;
    if (U_SUCCESS(status)) text.toUTF8String(out);
    return out;
}

std::string abbreviatedDate(const icu::Calendar& calendar, UDate date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return {};
    // The formatter takes a copy of the calendar, which carries the chosen zone into the printed
    // date.
    format->setCalendar(calendar);
    icu::UnicodeString text;
    format->format(date, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string relativeDescription(SystemDate date, SystemDate relativeTo,
                                const std::optional<FormattingCalendar>& calendarSpec) {
    const std::unique_ptr<icu::Calendar> calendar = makeCalendar(calendarSpec);
    if (!calendar) return {};
    const UDate when = toUDate(date);
    const UDate reference = toUDate(relativeTo);

    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(reference, status);
    // Steps back by a calendar day, not by 24 hours. At 23:30 on a 25-hour day, subtracting 24
    // hours would land on the same day.
    calendar->add(UCAL_DATE, -1, status);
    const UDate dayBefore = calendar->getTime(status);
    const bool recent = sameDay(*calendar, when, reference) || (U_SUCCESS(status) && sameDay(*calendar, when, dayBefore));

    if (recent) {
        // Without options the shared formatter serves; with options a new one is made that reads
        // the current default locale. If either is null, control falls through to the plain date.
        if (!calendarSpec) {
            if (const auto* shared = sharedRelativeFormatter()) return relativeText(*shared, *calendar, when, reference);
        } else if (const auto own = makeRelativeFormatter()) {
            return relativeText(*own, *calendar, when, reference);
        }
    }
    return abbreviatedDate(*calendar, when);
}

}  // namespace nvk
