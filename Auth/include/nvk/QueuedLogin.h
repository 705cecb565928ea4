#pragma once
// A sign-in requested together with a logout, held until someone takes it.
// Its own header: it carries a generated analytics message.

#include "nvk/LoginOptions.h"

#include "access_flow_events.pb.h"
#include "nvk/AnalyticsEventSchema.h"

#include <optional>

namespace nvk {

struct QueuedLogin {
    LoginConnection connection;
    protobuf_analytics_events::v1::AccessFlowEntry accessFlowEntryEvent;
    std::optional<LoginHint> loginHint;

    explicit QueuedLogin(LoginConnection loginConnection, protobuf_analytics_events::v1::AccessFlowEntry entry = {},
                         std::optional<LoginHint> hint = std::nullopt)
        : connection(std::move(loginConnection)), accessFlowEntryEvent(std::move(entry)), loginHint(std::move(hint)) {}

    friend bool operator==(const QueuedLogin& a, const QueuedLogin& b) {
        return a.connection == b.connection && a.loginHint == b.loginHint &&
               analyticsMessagesEqual(a.accessFlowEntryEvent, b.accessFlowEntryEvent);
    }
};

}  // namespace nvk
