#pragma once
// How the user has engaged with the browser: one member of the account
// settings, the body of the engagement-settings update, and what the
// settings service merges an accepted update with.
//
// Every member is optional; an absent member is left out when written
// (never null) and a missing or null key reads as absent. The dates code as
// ISO 8601 text with milliseconds in UTC (nvk/ISO8601Date.h) and read in
// whatever form the decoder's date strategy takes, else ISO 8601 with or
// without fractional seconds. The coding keys are not the member names:
// "dateJoinedKavel", "hasOpenedSidechat", "lastOpenedSidechat",
// "lastSubmittedViaNtp" (the API coders write them in snake case).

#include "nvk/Codable.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace nvk {

struct KavelEngagementSettings {
    std::optional<Date> dateJoinedKavel;
    std::optional<bool> hasOpenedSideChat;
    std::optional<Date> lastOpenedSideChat;
    std::optional<Date> lastSubmittedViaNewTabPage;

    // A copy in which every member present in update replaces this one's;
    // an absent member never clears a present one.
    KavelEngagementSettings merging(const KavelEngagementSettings& update) const;

    static KavelEngagementSettings decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const KavelEngagementSettings&, const KavelEngagementSettings&) = default;
    std::size_t hashValue() const;
};

}  // namespace nvk

template <>
struct std::hash<nvk::KavelEngagementSettings> {
    std::size_t operator()(const nvk::KavelEngagementSettings& value) const { return value.hashValue(); }
};
