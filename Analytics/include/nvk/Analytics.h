#pragma once
// The analytics facade: every analytics event of the process reaches the
// back-ends through it.
//
// Analytics (static) forwards to AnalyticsDispatcher::shared(), the
// process-wide dispatcher, created on first use and never destroyed. A
// dispatcher holds two things: the policy cell (an OSAllocatedUnfairLock
// holding the AnalyticsPolicy, DefaultAnalyticsPolicy at first) and the
// service list (a LockedActionQueue of the configured services).
//
// - The five track operations ask the policy at call time, under its lock;
//   a refused call is dropped at once (nothing queued, nothing logged). An
//   accepted call copies its arguments into one unit of work and submits it
//   to the service list: once configured it runs at once on the calling
//   thread, before the call returns; before that it waits, in order, and
//   runs inside configure() on the configuring thread. The policy in force
//   at delivery does not matter.
// - The work walks the list in order and calls each service that
//   implements the interface the operation needs (UnstructuredAnalyticsService
//   for track/trackStringValue/trackDoubleValue, ProtobufAnalyticsService for
//   trackProtobufEvent/trackStatscMetric and the two experimentation
//   updates); others are skipped silently. setUserInfo, setGlobalProperties
//   and setDeviceID are not gated and reach every service.
// - configure() calls setUp() on each given service in order, then
//   configures the list. The first list stays: a later configure still sets
//   its services up but they never receive anything.
//
// No facade operation throws: what a service throws (setUp included) ends
// that one call, unreported, and the services after it are still called.
// No lock is held while a service runs, so services may track again.
// Cost of a track call on a configured dispatcher: one policy lock, one
// copy of the arguments, one queue lock and a shared_ptr copy, then the
// service calls inline; no thread hop, no task. Work queued before
// configure is unbounded.

#include "nvk/AnalyticsEvent.h"
#include "nvk/AnalyticsPolicy.h"
#include "nvk/AnalyticsService.h"
#include "nvk/AnalyticsUserIdentity.h"
#include "nvk/EventProperties.h"
#include "nvk/LockedActionQueue.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/SourceLocation.h"

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace nvk {

class Log;

struct AnalyticsTrackOptions {
    std::optional<AnalyticsUserIdentity> userIdentityOverride{};
    std::optional<EventProperties> additionalUserProperties{};
    std::optional<EventProperties> properties{};
};

struct AnalyticsProtobufTrackOptions {
    std::optional<AnalyticsUserIdentity> userIdentityOverride{};
    std::optional<EventProperties> additionalUserProperties{};
};

// The caller's location when the caller names none.
#define NVK_ANALYTICS_CALLER ::nvk::SourceLocation::fromStd(std::source_location::current())

class AnalyticsDispatcher {
public:
    struct ServiceEntry {
        std::shared_ptr<AnalyticsService> service;
        // The same object through the interfaces it implements, or null.
        UnstructuredAnalyticsService* unstructured = nullptr;
        ProtobufAnalyticsService* protobuf = nullptr;
    };
    using ServiceList = std::shared_ptr<const std::vector<ServiceEntry>>;

    AnalyticsDispatcher();

    static const AnalyticsDispatcher& shared();

    void configure(const std::vector<std::shared_ptr<AnalyticsService>>& services) const;
    void setPolicy(std::shared_ptr<const AnalyticsPolicy> policy) const;

    void track(AnyAnalyticsEvent event, AnalyticsTrackOptions options = {},
               SourceLocation location = NVK_ANALYTICS_CALLER) const;
    void trackStringValue(AnyAnalyticsEvent event, std::string value, AnalyticsTrackOptions options = {},
                          SourceLocation location = NVK_ANALYTICS_CALLER) const;
    void trackDoubleValue(AnyAnalyticsEvent event, double value, AnalyticsTrackOptions options = {},
                          SourceLocation location = NVK_ANALYTICS_CALLER) const;
    // Copies the message (only when the policy lets it pass).
    void trackProtobufEvent(const google::protobuf::Message& event, AnalyticsProtobufTrackOptions options = {},
                            SourceLocation location = NVK_ANALYTICS_CALLER) const;
    void trackStatscMetric(ProtobufEnumValue metric, std::optional<double> value,
                           AnalyticsProtobufTrackOptions options = {},
                           SourceLocation location = NVK_ANALYTICS_CALLER) const;

    void setUserInfo(std::optional<AnalyticsUserIdentity> userIdentity,
                     std::optional<EventProperties> properties) const;
    void updateStatsigMetadata(std::shared_ptr<const StatsigMetadata> metadata) const;
    void updateStatsigUser(std::shared_ptr<const StatsigUser> user) const;
    void setGlobalProperties(EventProperties properties) const;
    void setDeviceID(AppGroupDeviceID deviceID) const;

    bool isConfigured() const { return services_.isConfigured(); }

private:
    bool isEnabled() const;

    OSAllocatedUnfairLock<std::shared_ptr<const AnalyticsPolicy>> policy_;
    LockedActionQueue<ServiceList> services_;
};

class Analytics {
public:
    Analytics() = delete;

    static void configure(const std::vector<std::shared_ptr<AnalyticsService>>& services) {
        AnalyticsDispatcher::shared().configure(services);
    }
    static void setPolicy(std::shared_ptr<const AnalyticsPolicy> policy) {
        AnalyticsDispatcher::shared().setPolicy(std::move(policy));
    }
    static void track(AnyAnalyticsEvent event, AnalyticsTrackOptions options = {},
                      SourceLocation location = NVK_ANALYTICS_CALLER) {
        AnalyticsDispatcher::shared().track(std::move(event), std::move(options), std::move(location));
    }
    static void trackStringValue(AnyAnalyticsEvent event, std::string value, AnalyticsTrackOptions options = {},
                                 SourceLocation location = NVK_ANALYTICS_CALLER) {
        AnalyticsDispatcher::shared().trackStringValue(std::move(event), std::move(value), std::move(options),
                                                       std::move(location));
    }
    static void trackDoubleValue(AnyAnalyticsEvent event, double value, AnalyticsTrackOptions options = {},
                                 SourceLocation location = NVK_ANALYTICS_CALLER) {
        AnalyticsDispatcher::shared().trackDoubleValue(std::move(event), value, std::move(options),
                                                       std::move(location));
    }
    static void trackProtobufEvent(const google::protobuf::Message& event, AnalyticsProtobufTrackOptions options = {},
                                   SourceLocation location = NVK_ANALYTICS_CALLER) {
        AnalyticsDispatcher::shared().trackProtobufEvent(event, std::move(options), std::move(location));
    }
    static void trackStatscMetric(ProtobufEnumValue metric, std::optional<double> value,
                                  AnalyticsProtobufTrackOptions options = {},
                                  SourceLocation location = NVK_ANALYTICS_CALLER) {
        AnalyticsDispatcher::shared().trackStatscMetric(metric, value, std::move(options), std::move(location));
    }
    static void setUserInfo(std::optional<AnalyticsUserIdentity> userIdentity,
                            std::optional<EventProperties> properties) {
        AnalyticsDispatcher::shared().setUserInfo(std::move(userIdentity), std::move(properties));
    }
    static void updateStatsigMetadata(std::shared_ptr<const StatsigMetadata> metadata) {
        AnalyticsDispatcher::shared().updateStatsigMetadata(std::move(metadata));
    }
    static void updateStatsigUser(std::shared_ptr<const StatsigUser> user) {
        AnalyticsDispatcher::shared().updateStatsigUser(std::move(user));
    }
    static void setGlobalProperties(EventProperties properties) {
        AnalyticsDispatcher::shared().setGlobalProperties(std::move(properties));
    }
    static void setDeviceID(AppGroupDeviceID deviceID) {
        AnalyticsDispatcher::shared().setDeviceID(std::move(deviceID));
    }
};

// `Log.analytics`: the process-wide log named "analytics".
const Log& analyticsLog();

}  // namespace nvk
