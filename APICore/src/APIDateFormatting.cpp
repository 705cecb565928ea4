#include "nvk/APIDateFormatting.h"

#include "nvk/ISO8601DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace nvk {

namespace {

// None of the six patterns matches more text than this; longer strings are
// refused before ICU sees them.
constexpr std::size_t kMaxDateStringLength = 64;

std::atomic<std::size_t> nextParserSlot{0};

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ICU skips white space before numeric fields even when strict, and
// unusual spaces (non-breaking, ideographic) count as white space too. The
// six forms are ASCII with blanks only where the pattern has them, so
// anything else is refused before parsing.
bool hasOnlyPatternBlanks(std::string_view text, std::size_t patternBlanks) {
    std::size_t blanks = 0;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        if (isBlank(c)) ++blanks;
    }
    return blanks == patternBlanks;
}

// One thread's copy of one parser: ICU's formatters are unsynchronised and
// must not be shared between threads.
struct ThreadParser {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

// The literal characters of a pattern in order (quoted text and
// punctuation) and the characters a matching string may hold at all.
struct PatternShape {
    std::string literals;
    std::string allowed = "0123456789";
};

PatternShape shapeOf(std::string_view pattern) {
    PatternShape shape;
    bool quoted = false;
    for (const char c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (quoted || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            shape.literals += c;
        } else if (c == 'Z') {
            shape.allowed += "+-:ZGMTU";  // the offset forms a zone field reads
        }
    }
    shape.allowed += shape.literals;
    return shape;
}

// Whether text can match at all: only allowed characters, and the
// pattern's literals in their order. Refusing the other forms here spares
// a full ICU parse for each (the date rule tries six patterns in turn).
bool fitsShape(std::string_view text, const PatternShape& shape) {
    std::size_t literal = 0;
    for (const char c : text) {
        if (shape.allowed.find(c) == std::string::npos) return false;
        if (literal < shape.literals.size() && c == shape.literals[literal]) ++literal;
    }
    return literal == shape.literals.size();
}

}  // namespace

struct PatternDateFormatter::Prototype {
    PatternShape shape;
    std::unique_ptr<icu::SimpleDateFormat> format;
};

PatternDateFormatter::PatternDateFormatter(std::string pattern)
    : pattern_(std::move(pattern)),
      prototype_(std::make_unique<Prototype>()),
      slot_(nextParserSlot++),
      patternBlanks_(static_cast<std::size_t>(std::count_if(pattern_.begin(), pattern_.end(), isBlank))) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                          icu::Locale("en_US_POSIX"), status);
    icu::Calendar* calendar = icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                            icu::Locale("en_US_POSIX@calendar=iso8601"), status);
    if (U_FAILURE(status) || calendar == nullptr) {
        delete calendar;
        throw std::runtime_error("Cannot make the date formatter for " + pattern_ + ": " + u_errorName(status));
    }
    // ISO 8601 counts Gregorian years back to the year 1, as the zoned
    // form's reader does; ICU would switch to Julian dates before 1582.
    if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar)) {
        gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
    }
    format->adoptCalendar(calendar);
    format->setLenient(false);
    format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    prototype_->format = std::move(format);
    prototype_->shape = shapeOf(pattern_);
}

PatternDateFormatter::~PatternDateFormatter() = default;

std::optional<Date> PatternDateFormatter::date(std::string_view string) const {
    if (string.size() > kMaxDateStringLength || !hasOnlyPatternBlanks(string, patternBlanks_)) return std::nullopt;
    if (!fitsShape(string, prototype_->shape)) return std::nullopt;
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
    // ICU's dates are whole milliseconds as a double.
    if (U_FAILURE(status)) return std::nullopt;
    return dateIfFinite(milliseconds / 1000.0);
}

std::optional<Date> ISO8601DateFormatting::date(std::string_view string) const {
    return ISO8601DateFormatter{}.date(string);
}

}  // namespace nvk
