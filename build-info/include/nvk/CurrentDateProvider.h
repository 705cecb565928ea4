#pragma once
// Where wall-clock code asks for "now", so that tests can pin it.
// Elapsed time is measured on the monotonic clock instead (Clocks.h); a date
// provider is for dates that are compared with dates.

#include <chrono>
#include <string>

namespace nvk {

class CurrentDateProvider {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~CurrentDateProvider() = default;
    virtual Date now() const = 0;
    // The identifier of the current time zone ("Europe/Berlin", "UTC").
    virtual std::string timeZone() const = 0;
};

// The system's current date and time zone, read afresh on every call.
// Stateless; safe from any thread.
class DefaultCurrentDateProvider final : public CurrentDateProvider {
public:
    Date now() const override { return std::chrono::system_clock::now(); }
    // The zone the C library uses. With TZ set, as it reads TZ: a leading
    // ':' dropped, a zone file (a path, or a name below $TZDIR or the zone
    // database) gives the zone's identifier below the database (links
    // followed), else its name or path; else a POSIX rule ("EST5EDT",
    // "CET-1CEST,M3.5.0,M10.5.0/3") is its own identifier; anything else
    // ("", "Mars/Olympus", a file that is not a zone file) is "UTC", as
    // the C library then uses. Without TZ: the zone /etc/localtime links
    // to, else /etc/timezone, else "UTC".
    std::string timeZone() const override;
};

}  // namespace nvk
