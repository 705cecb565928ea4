#pragma once
// When a cached entry expires, counted from its last store or access.

#include <optional>

#include "nvk/Date.h"

namespace nvk {

class StorageExpiration {
public:
    static StorageExpiration never() { return StorageExpiration(Kind::never, 0); }
    static StorageExpiration seconds(double value) { return StorageExpiration(Kind::seconds, value); }
    static StorageExpiration days(double value) { return StorageExpiration(Kind::seconds, value * 86400); }
    // Every entry is already expired: nothing is kept.
    static StorageExpiration expired() { return StorageExpiration(Kind::expired, 0); }

    // The expiry of an entry stored or accessed at `now`; none for never.
    std::optional<Date> estimatedExpirationSince(Date now) const {
        switch (kind_) {
        case Kind::never: return std::nullopt;
        case Kind::expired: return now - std::chrono::duration<double>(1);
        case Kind::seconds: return now + std::chrono::duration<double>(seconds_);
        }
        return std::nullopt;
    }
    bool isExpired() const { return kind_ == Kind::expired; }
    friend bool operator==(const StorageExpiration&, const StorageExpiration&) = default;

private:
    enum class Kind { never, seconds, expired };
    StorageExpiration(Kind kind, double seconds) : kind_(kind), seconds_(seconds) {}
    Kind kind_;
    double seconds_;
};

}  // namespace nvk
