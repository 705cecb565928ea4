#pragma once
// SegmentService's private state: the client handle and the context
// messages, each behind its own lock, and the throttled error logger.

#include "nvk/AnyCancellable.h"
#include "nvk/Error.h"
#include "nvk/EventProperties.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SegmentService.h"

#include "analytics_event_metadata.pb.h"
#include "statsig_metadata.pb.h"

#include "nvk/JSON.h"

#include <atomic>
#include <memory>

namespace nvk {

struct SegmentService::State {
    struct ThrottledErrorLogger {
        ThrottledErrorLogger();
        PassthroughSubject<ErrorPtr> errorSubject;
        // Errors since the last log line; the subscription holds it weakly.
        std::shared_ptr<std::atomic<std::int64_t>> counts;
        AnyCancellable bag;
    };

    // Values that cannot be represented are left out.
    static nlohmann::json json(const EventProperties& properties);

    OSAllocatedUnfairLock<std::shared_ptr<SegmentAnalytics>> analytics;
    OSAllocatedUnfairLock<protobuf_analytics_events::v1::AnalyticsEventUserParams> userParams;
    OSAllocatedUnfairLock<protobuf_analytics_events::v1::AnalyticsEventDeviceParams> deviceParams;
    OSAllocatedUnfairLock<protobuf_analytics_events::v1::StatsigMetadataV2> statsigMetadata;
    ThrottledErrorLogger errorLogger;
};

void applyUserIdentity(protobuf_analytics_events::v1::AnalyticsEventUserParams& params,
                       const std::optional<std::string>& id, const std::optional<std::string>& accountID);

}  // namespace nvk
