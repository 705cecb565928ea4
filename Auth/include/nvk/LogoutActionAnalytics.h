#pragma once
// The structured event that says who or what ended a session: which of the
// caller's values go into AccessLogoutAction, and the newer reason_v2
// filled from the older reason, or from where a user logged out.
//
// Enumeration values that the schema does not name pass through as their
// numbers.

#include "nvk/AuthType.h"

#include <optional>

namespace nvk {

using AccessLogoutAction = protobuf_analytics_events::v1::AccessLogoutAction;

// logout_type always; location only for userInitiated; reason only for
// systemForcedLogout; reason_v2 from reasonV2, else the reason's mapping,
// else (userInitiated) the location's.
AccessLogoutAction makeLogoutAction(AccessLogoutType type, std::optional<AccessLogoutActionLocation> location,
                                    std::optional<AccessForcedLogoutReason> reason,
                                    std::optional<AccessLogoutReasonV2> reasonV2);
std::optional<AccessLogoutReasonV2> logoutReasonV2(AccessForcedLogoutReason reason);
AccessLogoutReasonV2 logoutReasonV2(std::optional<AccessLogoutActionLocation> location);

// Tracks makeLogoutAction(...) as a structured analytics event.
void trackLogoutAction(AccessLogoutType type, std::optional<AccessLogoutActionLocation> location,
                       std::optional<AccessForcedLogoutReason> reason, std::optional<AccessLogoutReasonV2> reasonV2);

}  // namespace nvk
