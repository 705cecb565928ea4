/*
 * Builds the URLErrors for crossed limits: each builder words its message, with sizes put through
 * byteCountText, and passes it to urlError, which attaches the failing URL. Nothing here measures
 * or enforces a bound; the numbers are quoted as the caller gives them. The functions share no
 * state.
 */
#include "BodyLimits.h"

#include "nvk/URLError.h"

namespace nvk::detail {

namespace {

// The one place that fills the user info, so each of these errors carries its URL under the same
// key.
ErrorPtr urlError(URLError::Code code, std::string description, const std::string& failingURL) {
    return std::make_shared<URLError>(code, std::move(description),
                                      ErrorUserInfo{{URLError::kFailingURLStringKey, failingURL}});
}

}  // namespace

// Uses the largest unit that divides the count exactly, so the text never rounds: 65536 gives "64
// KiB", 1572864 gives "1536 KiB", and 1000 stays "1000 bytes".
std::string byteCountText(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
    // Largest unit first; the other way round, 1048576 would read "1024 KiB" instead of "1 MiB".
    for (const auto& [unit, name] :
         {std::pair{kTiB, " TiB"}, std::pair{kGiB, " GiB"}, std::pair{kMiB, " MiB"}, std::pair{kKiB, " KiB"}}) {
        // The first test keeps zero out: 0 divides evenly by every unit and would read "0 TiB"
        // rather than "0 bytes".
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + name;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

ErrorPtr bodyTooLargeError(std::size_t limit, const std::string& failingURL) {
    return urlError(URLError::Code::dataLengthExceedsMaximum,
                    "The response body exceeds the " + byteCountText(limit) + " the caller accepts", failingURL);
}

// Exact counts matter here: with a limit of 1048576 and a declared 1048577, the text says "1048577
// bytes, more than the 1 MiB", where rounding would make the two look equal.
ErrorPtr declaredBodyTooLargeError(std::uint64_t declared, std::size_t limit, const std::string& failingURL) {
    return urlError(URLError::Code::dataLengthExceedsMaximum,
                    "The response declares a body of " + byteCountText(declared) + ", more than the " +
                        byteCountText(limit) + " the caller accepts",
                    failingURL);
}

ErrorPtr headTooLargeError(std::size_t limit, const std::string& failingURL) {
    return urlError(URLError::Code::dataLengthExceedsMaximum,
                    "The response head exceeds the " + byteCountText(limit) + " the session accepts", failingURL);
}

ErrorPtr headLineTooLongError(bool trailer, const std::string& failingURL) {
    return urlError(URLError::Code::dataLengthExceedsMaximum,
                    std::string(trailer ? "A trailer line" : "A line of the head") +
                        " of the response is longer than the session reads",
                    failingURL);
}

// Shares its code with the limit errors above, so only the description tells a memory shortage
// from a crossed bound.
ErrorPtr bodyOutOfMemoryError(std::size_t kept, const std::string& failingURL) {
    return urlError(URLError::Code::dataLengthExceedsMaximum,
                    "There is not enough memory to keep the response body beyond " + byteCountText(kept), failingURL);
}

ErrorPtr deadlineError(std::chrono::milliseconds deadline, const std::string& failingURL) {
    const auto count = deadline.count();
    // Whole seconds are shown as such, anything else in milliseconds: 2000 gives "2 s", 1500 gives
    // "1500 ms".
    const std::string text = count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
    return urlError(URLError::Code::timedOut, "The request did not finish within its deadline of " + text, failingURL);
}

}  // namespace nvk::detail
