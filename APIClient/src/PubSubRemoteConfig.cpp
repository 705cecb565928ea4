/*
 * Supplies the payload limit for pub/sub catch-up from a remote config object that is created on
 * first use, never destroyed, and consulted again on every call.
 */
#include "nvk/PubSubRemoteConfig.h"

#include "nvk/FeatureFlagModels.h"
#include "nvk/WebSocketTransport.h"

namespace nvk {

const StatsigRemoteConfig& pubsubServiceCatchupConfig() {
    static const auto* config = new StatsigRemoteConfig("pubsub-service-catchup-config", true);
    return *config;
}

std::int64_t catchupPayloadLimitBytes() {
    return pubsubServiceCatchupConfig().value<std::int64_t>("catchup_payload_limit_bytes",
                                                            DefaultWebSocket::kDefaultMaximumMessageSize);
}

}  // namespace nvk
