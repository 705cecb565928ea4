#pragma once
// The two bridges between the metrics and the analytics facades.
//
// - StatscAnalyticsService counts every tracked named event as the counter
//   "event." + its key on the "analytics" log.
// - AnalyticsStatscService forwards every counter and histogram value as an
//   analytics event with a numeric value ("_value"); it ignores the
//   "analytics" namespace, and its events are excluded from counting, so
//   the pair never feeds itself.

#include "nvk/AnalyticsService.h"
#include "nvk/Executor.h"
#include "nvk/Statsc.h"

#include <memory>
#include <string>

namespace nvk {

struct StatsigFeatureFlag;

// "quorrel-ios-disable-statsc-analytics"
const StatsigFeatureFlag& disableStatscAnalyticsFlag();

class StatscAnalyticsService final : public UnstructuredAnalyticsService {
public:
    // None when the gate "quorrel-ios-disable-statsc-analytics" is on.
    static std::shared_ptr<StatscAnalyticsService> make();

    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}
    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
               const std::optional<EventProperties>&, const std::optional<EventProperties>&,
               const SourceLocation&) override {
        countEvent(event, userIdentityOverride);
    }
    void trackDoubleValue(const AnalyticsEvent& event, double, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        countEvent(event, userIdentityOverride);
    }
    void trackStringValue(const AnalyticsEvent& event, const std::string&,
                          const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        countEvent(event, userIdentityOverride);
    }

    void countEvent(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride) const;
};

// A forwarded metric as an analytics event.
struct StatscAnalyticsEvent final : AnalyticsEvent {
    enum class MetricType { count, histogram };

    std::string statscNamespace;
    std::string metric;
    MetricType metricType = MetricType::count;

    StatscAnalyticsEvent(std::string ns, std::string name, MetricType type)
        : statscNamespace(std::move(ns)), metric(std::move(name)), metricType(type) {}
    // "iOS: Statsc: " + namespace + "." + metric + ".count" / ".hist".
    std::string analyticsName() const override;
    // "quorrel_ios_statsc_" + namespace + "_" + metric + ".count" / ".hist".
    std::string analyticsKey() const override;
    bool isExcludedFromStatsc() const override { return true; }
    bool isExcludedFromStatsig() const override { return false; }
};

// An actor: its requirements run on its own serial executor.
class AnalyticsStatscService final : public StatscServiceProtocol {
public:
    AnalyticsStatscService();

    Async<void> setGlobalTags(StatscTags tags) override;
    Async<void> count(StatscNamespace statscNamespace, std::string metric, StatscTags tags, std::int64_t value,
                      std::optional<LogUserIdentity> userIdentityOverride, std::optional<StatscTags> lowCardinalityUserInfo,
                      std::string file, std::uint64_t line, std::string function) override;
    Async<void> histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags, double value,
                          std::optional<LogUserIdentity> userIdentityOverride,
                          std::optional<StatscTags> lowCardinalityUserInfo, std::string file, std::uint64_t line,
                          std::string function) override;

    // The properties of a forwarded metric: global tags overlaid by user
    // tags, then by the call's tags (absent values add nothing). Each goes
    // as the value that was given (3 stays a number), not as its metrics
    // API text.
    static EventProperties properties(const StatscTags& globalTags, const std::optional<StatscTags>& userTags,
                                      const StatscTags& callTags);

private:
    Async<void> forward(StatscNamespace statscNamespace, std::string metric, StatscTags tags, double value,
                        StatscAnalyticsEvent::MetricType type, std::optional<LogUserIdentity> userIdentityOverride,
                        std::optional<StatscTags> lowCardinalityUserInfo, SourceLocation location);

    std::shared_ptr<Executor> executor_;
    StatscTags globalTags_;
};

}  // namespace nvk
