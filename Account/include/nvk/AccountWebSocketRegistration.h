#pragma once
// The account container's publish/subscribe service: "webSocketService",
// built once per account container on its first main-thread read over the
// container's "api" client, and never started here.

#include "nvk/FeatureFlagModels.h"
#include "nvk/Scopes.h"
#include "nvk/WebSocketService.h"

#include <memory>

namespace nvk {

// "quorrel-ios-shadow-websocket" (dynamic): the shadow-ping measurement.
const StatsigFeatureFlag& shadowWebSocketFlag();
// "quorrel-ios-silent-web-socket-connection" (dynamic); nothing reads it.
const StatsigFeatureFlag& silentWebSocketConnectionFlag();

// Reads, at that moment: the network-errors layer, the container's "api",
// the shadow gate, the layer's "waits_for_connectivity" (default false)
// and the presence-disabled gate (negated).
MainActorRegistration<std::shared_ptr<WebSocketService>> webSocketServiceRegistration(const AccountContainer& container);

}  // namespace nvk
