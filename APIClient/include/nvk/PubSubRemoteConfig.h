#pragma once
// The publish/subscribe socket's remote configuration.

#include <cstdint>

namespace nvk {

struct StatsigRemoteConfig;

// `StatsigRemoteConfig.pubsubServiceCatchupConfig`:
// "pubsub-service-catchup-config", dynamic (evaluated at every read).
const StatsigRemoteConfig& pubsubServiceCatchupConfig();

// Its "catchup_payload_limit_bytes" (default 5,242,880): the largest
// message a connection receives. Read for every connection.
std::int64_t catchupPayloadLimitBytes();

}  // namespace nvk
