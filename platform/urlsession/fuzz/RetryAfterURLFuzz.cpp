// A Retry-After field and a URL are a server's text (an answer's field, a
// redirect's Location). The input's first line is the field, the rest the
// URL: a wait is never negative nor past its longest, and a URL that
// parses parses again from its own text.

#include "nvk/RetryAfter.h"
#include "nvk/URL.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view field = input.substr(0, newline);
    const std::string_view address = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    if (const auto wait = nvk::parseRetryAfter(field, now)) {
        if (*wait < std::chrono::seconds(0) || *wait > nvk::kLongestRetryAfter) std::abort();
    }
    if (const auto url = nvk::URL::parse(address)) {
        if (!nvk::URL::parse(url->absoluteString())) std::abort();
    }
    return 0;
}
