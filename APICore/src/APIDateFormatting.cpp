#include "nvk/APIDateFormatting.h"

#include "nvk/ISO8601DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace nvk {

namespace {

// None of the six patterns matches more text than this; longer strings are
// refused before ICU sees them.
constexpr std::size_t kMaxDateStringLength = 64;

std::atomic<std::size_t> nextParserSlot{0};

// One thread's copy of one parser: ICU's formatters are unsynchronised and
// must not be shared between threads.
struct ThreadParser {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

}  // namespace

struct PatternDateFormatter::Prototype {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

PatternDateFormatter::PatternDateFormatter(std::string pattern)
    : pattern_(std::move(pattern)), prototype_(std::make_unique<Prototype>()), slot_(nextParserSlot++) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                          icu::Locale("en_US_POSIX"), status);
    icu::Calendar* calendar = icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                            icu::Locale("en_US_POSIX@calendar=iso8601"), status);
    if (U_FAILURE(status) || calendar == nullptr) {
        delete calendar;
        throw std::runtime_error("Cannot make the date formatter for " + pattern_ + ": " + u_errorName(status));
    }
    format->adoptCalendar(calendar);
    format->setLenient(false);
    format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    prototype_->format = std::move(format);
}

PatternDateFormatter::~PatternDateFormatter() = default;

std::optional<Date> PatternDateFormatter::date(std::string_view string) const {
    if (string.size() > kMaxDateStringLength) return std::nullopt;
    thread_local std::vector<ThreadParser> parsers;
    if (parsers.size() <= slot_) parsers.resize(slot_ + 1);
    ThreadParser& parser = parsers[slot_];
    if (!parser.format) {
        parser.format.reset(prototype_->format->clone());
        parser.calendar.reset(parser.format->getCalendar()->clone());
    }

    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(string.data(), static_cast<std::int32_t>(string.size())));
    parser.calendar->clear();
    icu::ParsePosition position(0);
    parser.format->parse(text, *parser.calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UDate milliseconds = parser.calendar->getTime(status);
    // Beyond the nanosecond clock's range (about the years 1677 to 2262).
    const double nanoseconds = milliseconds * 1e6;
    if (U_FAILURE(status) || !(std::fabs(nanoseconds) < 9.2e18)) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(nanoseconds)))));
}

std::optional<Date> ISO8601DateFormatting::date(std::string_view string) const {
    return ISO8601DateFormatter{}.date(string);
}

}  // namespace nvk
