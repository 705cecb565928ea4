/*
 * Passes each tracking call to a dispatcher, after adding what the context provider supplies. The
 * calls for plain events share one method that builds their options and lays the caller's
 * properties over the context's; the protobuf call fills its own options with identity and user
 * properties only. Nothing is kept between calls, so each call reads the provider afresh.
 */
#include "nvk/DefaultAnalytics.h"

#include <utility>

namespace nvk {

// The caller wins on a shared key: context {a: 1, b: 2} with caller {b: 3} gives {a: 1, b: 3}. The
// result is nullopt only when both sides are; an empty set on either side still gives a set.
std::optional<EventProperties> mergedEventProperties(const std::optional<EventProperties>& contextProperties,
                                                     std::optional<EventProperties> callerProperties) {
    if (!contextProperties) return callerProperties;
    if (!callerProperties) return contextProperties;
    EventProperties merged = *contextProperties;
    for (auto& [key, value] : *callerProperties) merged.insert_or_assign(key, std::move(value));
    return merged;
}

std::optional<AnalyticsContext> DefaultAnalytics::context() const {
    if (!contextProvider_) return std::nullopt;
    return contextProvider_->analyticsContext();
}

// The provider is asked once for each value it supplies: the context may
// change between the questions (a user signs in), and each value is the one
// in force when it is read.
AnalyticsTrackOptions DefaultAnalytics::trackOptions(std::optional<EventProperties> properties) const {
    auto forProperties = context();
    // Without a provider the context side is nullopt, and the caller's properties pass through
    // unchanged.
    auto merged = mergedEventProperties(forProperties ? std::move(forProperties->additionalProperties) : std::nullopt,
                                        std::move(properties));
    AnalyticsTrackOptions options{std::nullopt, std::nullopt, std::move(merged)};
    if (auto forIdentity = context()) options.userIdentityOverride = std::move(forIdentity->userIdentityOverride);
    if (auto forUser = context()) options.additionalUserProperties = std::move(forUser->additionalUserProperties);
    return options;
}

void DefaultAnalytics::track(AnyAnalyticsEvent event, std::optional<EventProperties> properties,
                             SourceLocation location) const {
    dispatcher_->track(std::move(event), trackOptions(std::move(properties)), std::move(location));
}

void DefaultAnalytics::trackStringValue(AnyAnalyticsEvent event, std::string value,
                                        std::optional<EventProperties> properties, SourceLocation location) const {
    dispatcher_->trackStringValue(std::move(event), std::move(value), trackOptions(std::move(properties)),
                                  std::move(location));
}

void DefaultAnalytics::trackDoubleValue(AnyAnalyticsEvent event, double value,
                                        std::optional<EventProperties> properties, SourceLocation location) const {
    dispatcher_->trackDoubleValue(std::move(event), value, trackOptions(std::move(properties)), std::move(location));
}

// The context's additionalProperties are not sent with a protobuf event, so mergedEventProperties
// plays no part here.
void DefaultAnalytics::trackProtobufEvent(const google::protobuf::Message& event, SourceLocation location) const {
    AnalyticsProtobufTrackOptions options;
    if (auto forIdentity = context()) options.userIdentityOverride = std::move(forIdentity->userIdentityOverride);
    if (auto forUser = context()) options.additionalUserProperties = std::move(forUser->additionalUserProperties);
    dispatcher_->trackProtobufEvent(event, std::move(options), std::move(location));
}

}  // namespace nvk
