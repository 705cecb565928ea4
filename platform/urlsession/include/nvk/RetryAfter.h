#pragma once
// How long an HTTP answer asks its client to wait before the next request:
// its "Retry-After" field, either delay-seconds ("120") or an HTTP-date in
// any of HTTP's three forms ("Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// RFC 850 and asctime forms), counted from now; a date gone by asks for no
// wait. Pure functions of their arguments; any thread.

#include <chrono>
#include <optional>
#include <string_view>

namespace nvk {

class HTTPURLResponse;

// A longer wait reads as this (a year), so that callers may convert it to
// milliseconds without overflow.
inline constexpr std::chrono::seconds kLongestRetryAfter{366LL * 24 * 60 * 60};

// None when the text is neither form, read whole: negative or fractional
// seconds, NUL, a field given twice, anything after a date, a date with
// a part out of its grammar (letter case included) or one that does not
// exist ("31 Feb", "24:00:00"). The day's name is not checked against the
// date; the RFC 850 form's two-digit year is the latest one with those
// digits no more than 50 years after now.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);
// The response's field; none when it has none.
std::optional<std::chrono::seconds> retryAfter(const HTTPURLResponse& response,
                                               std::chrono::system_clock::time_point now =
                                                   std::chrono::system_clock::now());

}  // namespace nvk
