#pragma once
// The failures of a load that went past what its caller allows (the body
// it keeps, the head it reads, the time it takes), each a URLError that
// says which bound and names the failing URL.

#include "nvk/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nvk::detail {

// "64 MiB", "4 KiB", "1000 bytes".
std::string byteCountText(std::uint64_t bytes);

// dataLengthExceedsMaximum: the body grew past limit.
ErrorPtr bodyTooLargeError(std::size_t limit, const std::string& failingURL);
// dataLengthExceedsMaximum: the answer declared a body longer than limit.
ErrorPtr declaredBodyTooLargeError(std::uint64_t declared, std::size_t limit, const std::string& failingURL);
// dataLengthExceedsMaximum: the head of the answer (its header and trailer
// lines) grew past limit.
ErrorPtr headTooLargeError(std::size_t limit, const std::string& failingURL);
// dataLengthExceedsMaximum: one line of the head, or of the trailers, was
// longer than curl keeps whole before handing it over.
ErrorPtr headLineTooLongError(bool trailer, const std::string& failingURL);
// dataLengthExceedsMaximum: memory ran out while keeping the body.
ErrorPtr bodyOutOfMemoryError(std::size_t kept, const std::string& failingURL);
// timedOut: the whole request outlasted the caller's deadline.
ErrorPtr deadlineError(std::chrono::milliseconds deadline, const std::string& failingURL);

}  // namespace nvk::detail
