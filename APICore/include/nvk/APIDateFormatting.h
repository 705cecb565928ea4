#pragma once
// The date parsers of the API decoder (APICoding::dateFormatters).
//
// DateFormatting turns a string into a date, or into nothing. A parser
// yields a date only when its pattern matches the whole string.
//
// PatternDateFormatter parses a Unicode date-format pattern with ICU in the
// locale "en_US_POSIX", the ISO 8601 calendar and UTC (a pattern without a
// zone field reads its time as UTC), strictly: no lenient field values,
// no partial literals, no white space beyond the pattern's own, ASCII only. Making one is expensive (ICU
// loads the locale's data), so the API decoder keeps each parser once per
// process. date() may be called from any number of threads at once: each
// thread parses with its own copy of the ICU formatter, made on its first
// parse.
//
// ISO8601DateFormatting is the platform's ISO 8601 formatter at its
// defaults (internet date and time, "T", a zone required, no fraction).

#include "nvk/Decoder.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class DateFormatting {
public:
    virtual ~DateFormatting() = default;
    virtual std::optional<Date> date(std::string_view string) const = 0;
};

class PatternDateFormatter final : public DateFormatting {
public:
    explicit PatternDateFormatter(std::string pattern);
    ~PatternDateFormatter() override;
    PatternDateFormatter(const PatternDateFormatter&) = delete;
    PatternDateFormatter& operator=(const PatternDateFormatter&) = delete;

    const std::string& pattern() const noexcept { return pattern_; }
    std::optional<Date> date(std::string_view string) const override;

private:
    struct Prototype;
    std::string pattern_;
    std::unique_ptr<Prototype> prototype_;
    std::size_t slot_;  // this parser's place in each thread's copies
    std::size_t patternBlanks_;
};

class ISO8601DateFormatting final : public DateFormatting {
public:
    std::optional<Date> date(std::string_view string) const override;
};

}  // namespace nvk
