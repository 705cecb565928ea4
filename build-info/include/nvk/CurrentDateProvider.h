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
    // TZ when the process has it (as the C library reads it: a zone file's
    // path, with or without a leading ':', gives the zone's identifier below
    // the zone database, links followed), else the zone /etc/localtime links
    // to, else /etc/timezone, else "UTC".
    std::string timeZone() const override;
};

}  // namespace nvk
