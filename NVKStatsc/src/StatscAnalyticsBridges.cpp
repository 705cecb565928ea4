/*
 * Carries data both ways between metrics and analytics: tracked events become counters, and
 * counters and histogram values become analytics events. Both metric entry points go through
 * forward(), which moves to the service's serial executor before it reads the global tags that
 * setGlobalTags() writes there. Two checks keep the pair from feeding itself: countEvent() skips
 * events marked as excluded, as forwarded metrics are, and forward() skips the namespace of the
 * analytics log's own metrics client.
 */
#include "nvk/StatscAnalyticsBridges.h"

#include "nvk/Analytics.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/Log.h"
#include "nvk/SerialExecutor.h"


namespace nvk {

namespace {

std::string_view suffix(StatscAnalyticsEvent::MetricType type) {
    return type == StatscAnalyticsEvent::MetricType::count ? "count" : "hist";
}

}  // namespace

const StatsigFeatureFlag& disableStatscAnalyticsFlag() {
    // Allocated once and never freed, so the reference stays valid for code that still runs while
    // statics are destroyed at exit.
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-disable-statsc-analytics");
    return *flag;
}

std::shared_ptr<StatscAnalyticsService> StatscAnalyticsService::make() {
    // The gate is read here and not again, so a later change of it does not affect a service
    // already made.
    if (disableStatscAnalyticsFlag().isEnabled(NVK_LOG_SITE("init()"))) return nullptr;
    return std::make_shared<StatscAnalyticsService>();
}

void StatscAnalyticsService::countEvent(const AnalyticsEvent& event,
                                        const std::optional<AnalyticsUserIdentity>& userIdentityOverride) const {
    if (event.isExcludedFromStatsc()) return;
    LogMetricOptions options;
    if (userIdentityOverride) {
        // The two facades have separate identity types, so the fields are copied across; without
        // an override the option stays unset.
        options.userIdentityOverride =
            LogUserIdentity{userIdentityOverride->id, userIdentityOverride->email, userIdentityOverride->accountID};
    }
    analyticsLog().count("event." + event.analyticsKey(), 1, "ios.", std::move(options),
                         NVK_LOG_SITE("countEvent(_:userIdentityOverride:)"));
}

std::string StatscAnalyticsEvent::analyticsName() const {
    return "iOS: Statsc: " + statscNamespace + "." + metric + "." + std::string(suffix(metricType));
}

std::string StatscAnalyticsEvent::analyticsKey() const {
    // Namespace "ios" and histogram "api.request" give "quorrel_ios_statsc_ios_api.request.hist".
    return "quorrel_ios_statsc_" + statscNamespace + "_" + metric + "." + std::string(suffix(metricType));
}

AnalyticsStatscService::AnalyticsStatscService() : executor_(SerialExecutor::make("AnalyticsStatscService")) {}

Async<void> AnalyticsStatscService::setGlobalTags(StatscTags tags) {
    co_await executor_->hop();
    // Merges into the tags already set: names not in this call keep their value. An absent value
    // is stored too, and properties() then leaves that name out unless a user or call tag supplies
    // it.
    for (auto& [key, value] : tags) globalTags_[key] = std::move(value);
}

EventProperties AnalyticsStatscService::properties(const StatscTags& globalTags, const std::optional<StatscTags>& userTags,
                                                   const StatscTags& callTags) {
    StatscTags base = globalTags;
    if (userTags) {
        // An absent user value replaces the global one here, so the property disappears. With
        // global plan=free and region=eu, and a user plan that is absent, only region=eu is left.
        for (const auto& [key, value] : *userTags) base[key] = value;
    }
    EventProperties result;
    for (const auto& [key, value] : base) {
        if (value) result[key] = value->rawValue();
    }
    for (const auto& [key, value] : callTags) {
        // Unlike a user tag, an absent call tag is skipped and leaves the value from the global or
        // user tags in place.
        if (value) result[key] = value->rawValue();
    }
    return result;
}

Async<void> AnalyticsStatscService::forward(StatscNamespace statscNamespace, std::string metric, StatscTags tags,
                                            double value, StatscAnalyticsEvent::MetricType type,
                                            std::optional<LogUserIdentity> userIdentityOverride,
                                            std::optional<StatscTags> lowCardinalityUserInfo, SourceLocation location) {
    co_await executor_->hop();
    if (statscNamespace == analyticsLog().statscClient().statscNamespace()) co_return;
    AnalyticsTrackOptions options;
    if (userIdentityOverride) {
        options.userIdentityOverride =
            AnalyticsUserIdentity{userIdentityOverride->id, userIdentityOverride->email, userIdentityOverride->accountID};
    }
    // globalTags_ is read after the hop with no suspension in between, so a concurrent
    // setGlobalTags() cannot change it during the merge.
    options.properties = properties(globalTags_, lowCardinalityUserInfo, tags);
    Analytics::trackDoubleValue(AnyAnalyticsEvent(StatscAnalyticsEvent(statscNamespace.rawValue, std::move(metric), type)),
                                value, std::move(options), std::move(location));
}

Async<void> AnalyticsStatscService::count(StatscNamespace statscNamespace, std::string metric, StatscTags tags,
                                          std::int64_t value, std::optional<LogUserIdentity> userIdentityOverride,
                                          std::optional<StatscTags> lowCardinalityUserInfo, std::string file,
                                          std::uint64_t line, std::string function) {
    SourceLocation location{std::move(file), line, std::move(function)};
    // Analytics takes a double, which holds whole numbers exactly up to 2^53; larger counts are
    // rounded.
    co_await forward(std::move(statscNamespace), std::move(metric), std::move(tags), static_cast<double>(value),
                     StatscAnalyticsEvent::MetricType::count, std::move(userIdentityOverride),
                     std::move(lowCardinalityUserInfo), std::move(location));
}

Async<void> AnalyticsStatscService::histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags,
                                              double value, std::optional<LogUserIdentity> userIdentityOverride,
                                              std::optional<StatscTags> lowCardinalityUserInfo, std::string file,
                                              std::uint64_t line, std::string function) {
    SourceLocation location{std::move(file), line, std::move(function)};
    co_await forward(std::move(statscNamespace), std::move(metric), std::move(tags), value,
                     StatscAnalyticsEvent::MetricType::histogram, std::move(userIdentityOverride),
                     std::move(lowCardinalityUserInfo), std::move(location));
}

}  // namespace nvk
