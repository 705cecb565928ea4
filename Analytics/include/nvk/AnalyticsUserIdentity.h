#pragma once
// Who an analytics call is about, and the per-user or per-account context
// that DefaultAnalytics adds to every call. Plain values.

#include "nvk/EventProperties.h"

#include <optional>
#include <string>

namespace nvk {

struct AnalyticsUserIdentity {
    std::optional<std::string> id{};
    std::optional<std::string> email{};
    std::optional<std::string> accountID{};

    friend bool operator==(const AnalyticsUserIdentity&, const AnalyticsUserIdentity&) = default;
};

struct AnalyticsContext {
    std::optional<AnalyticsUserIdentity> userIdentityOverride{};
    std::optional<EventProperties> additionalUserProperties{};
    std::optional<EventProperties> additionalProperties{};
};

}  // namespace nvk
