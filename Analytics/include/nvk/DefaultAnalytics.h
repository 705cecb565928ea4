#pragma once
// The injectable analytics object. An owner of a per-user or per-account
// context (a user or account scope) hands out a DefaultAnalytics over its
// context provider, so that every event it tracks carries that identity.
//
// DefaultAnalytics reads the provider's context on every call and tracks
// through the process-wide facade (or the dispatcher given to it):
// - track, trackStringValue, trackDoubleValue: the context's user identity
//   and user properties, and the context's additionalProperties merged with
//   the caller's (the caller's value wins on equal keys; either side alone
//   when the other is absent);
// - trackProtobufEvent: the context's identity and user properties only.
// Without a provider, or when it gives no context, the caller's properties
// go on unchanged with no identity.

#include "nvk/Analytics.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class AnalyticsContextProviding {
public:
    virtual ~AnalyticsContextProviding() = default;
    // The context in force now; called on the tracking thread.
    virtual std::optional<AnalyticsContext> analyticsContext() const = 0;
};

class AnalyticsProtocol {
public:
    virtual ~AnalyticsProtocol() = default;
    virtual void track(AnyAnalyticsEvent event, std::optional<EventProperties> properties,
                       SourceLocation location) const = 0;
    virtual void trackStringValue(AnyAnalyticsEvent event, std::string value,
                                  std::optional<EventProperties> properties, SourceLocation location) const = 0;
    virtual void trackDoubleValue(AnyAnalyticsEvent event, double value, std::optional<EventProperties> properties,
                                  SourceLocation location) const = 0;
    virtual void trackProtobufEvent(const google::protobuf::Message& event, SourceLocation location) const = 0;
};

// Whatever hands out the analytics object it tracks with.
class AnalyticsProviding {
public:
    virtual ~AnalyticsProviding() = default;
    virtual std::shared_ptr<const AnalyticsProtocol> analytics() const = 0;
};

class DefaultAnalytics final : public AnalyticsProtocol {
public:
    explicit DefaultAnalytics(std::shared_ptr<const AnalyticsContextProviding> contextProvider,
                              const AnalyticsDispatcher& dispatcher = AnalyticsDispatcher::shared())
        : contextProvider_(std::move(contextProvider)), dispatcher_(&dispatcher) {}

    const std::shared_ptr<const AnalyticsContextProviding>& contextProvider() const { return contextProvider_; }

    void track(AnyAnalyticsEvent event, std::optional<EventProperties> properties,
               SourceLocation location) const override;
    void trackStringValue(AnyAnalyticsEvent event, std::string value, std::optional<EventProperties> properties,
                          SourceLocation location) const override;
    void trackDoubleValue(AnyAnalyticsEvent event, double value, std::optional<EventProperties> properties,
                          SourceLocation location) const override;
    void trackProtobufEvent(const google::protobuf::Message& event, SourceLocation location) const override;

private:
    std::optional<AnalyticsContext> context() const;
    AnalyticsTrackOptions trackOptions(std::optional<EventProperties> properties) const;

    std::shared_ptr<const AnalyticsContextProviding> contextProvider_;
    const AnalyticsDispatcher* dispatcher_;
};

// The context's properties with the caller's added, the caller's winning.
std::optional<EventProperties> mergedEventProperties(const std::optional<EventProperties>& contextProperties,
                                                     std::optional<EventProperties> callerProperties);

}  // namespace nvk
