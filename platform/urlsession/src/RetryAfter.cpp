#include "nvk/RetryAfter.h"

#include "nvk/URLResponse.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

namespace nvk {

namespace retry_after {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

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
    // A date starts with the day's name; curl reads HTTP's three date forms
    // without regard to the locale.
    if (isDigit(value.front()) || value.front() == '-' || value.front() == '+') return std::nullopt;
    const std::string text(value);
    const time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == -1) return std::nullopt;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const long long wait = static_cast<long long>(date) - nowSeconds;
    return std::chrono::seconds(std::clamp<long long>(wait, 0, kLongestRetryAfter.count()));
}

std::optional<std::chrono::seconds> retryAfter(const HTTPURLResponse& response,
                                               std::chrono::system_clock::time_point now) {
    const auto value = response.value("Retry-After");
    if (!value) return std::nullopt;
    return parseRetryAfter(*value, now);
}

}  // namespace nvk
