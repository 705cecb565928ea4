#pragma once
// The crash record: what the fatal-signal and terminate handlers write with
// write(2) into a descriptor opened at start, and what the next start reads
// back into the previous run's crash event.
//
// Text, one "key value" line each, values escaped (backslash, newline):
//     NVKCRASH 1
//     release <text>
//     environment <text>
//     timestamp <seconds since 1970>.<milliseconds>
//     uptime_ms <milliseconds since the handlers were installed>
//     mechanism signalhandler | cpp_exception
//     signal <number>   code <number>   address 0x<hex>
//     type <text>       value <text>
//     frame 0x<hex>     (innermost first, at most 128)
//     breadcrumb <ms since 1970> <level> <category>TAB<message>
//                       (the trail, oldest first, at most 100)
//     end
// A process can die while writing, so a record may end anywhere: the
// reader keeps every whole line before the cut and ignores unknown keys.

#include "nvk/SentryTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::sentry {

struct CrashRecord {
    std::optional<std::string> releaseName;
    std::optional<std::string> environment;
    std::optional<Clock::time_point> timestamp;
    std::optional<std::int64_t> uptimeMilliseconds;
    std::optional<std::string> mechanism;
    std::optional<int> signal;
    std::optional<int> code;
    std::optional<std::uintptr_t> address;
    // Mangled for uncaught C++ exceptions; see crashEvent.
    std::optional<std::string> type;
    std::optional<std::string> value;
    std::vector<std::uintptr_t> frames;
    std::vector<Breadcrumb> breadcrumbs;
    bool complete = false;
};

inline constexpr std::size_t kMaxCrashRecordBytes = 256 * 1024;
inline constexpr std::size_t kMaxCrashRecordFrames = 128;
inline constexpr std::size_t kMaxCrashRecordBreadcrumbs = 100;

// None when the bytes do not start with the record's first line. Reads at
// most kMaxCrashRecordBytes.
std::optional<CrashRecord> parseCrashRecord(std::string_view bytes);

// The fatal event of a record: level fatal, one unhandled exception (type
// demangled for C++ exceptions, unless the name is over 256 bytes, holds
// more than eight back-references or demangles to over 2,048 bytes: then
// it is sent mangled), the frames outermost first, the trail.
Event crashEvent(const CrashRecord& record);

// The event id for a record's bytes (32 hexadecimal digits): one record
// read by two starts, or sent twice, is one event to the service, which
// drops repeated ids.
std::string crashRecordEventId(std::string_view bytes);

// Crashes within this time of the handlers' installation are start-up
// crashes.
inline constexpr std::int64_t kStartUpCrashMilliseconds = 2000;

}  // namespace nvk::sentry
