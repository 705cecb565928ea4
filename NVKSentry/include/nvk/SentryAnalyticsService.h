#pragma once
// The analytics back-end that records every tracked event as a breadcrumb
// of the crash-reporting client (category "analytics_event", level info,
// message the event's analytics name), so that a crash report shows the
// events that led up to it. Declines when "quorrel-ios-disable-sentry-
// analytics" is on.

#include "nvk/AnalyticsService.h"

#include <memory>

namespace nvk {

class SentryAnalyticsService final : public UnstructuredAnalyticsService {
public:
    // The failable initializer: none when the gate is on.
    static std::shared_ptr<SentryAnalyticsService> make();

    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}

    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
               const std::optional<EventProperties>& additionalUserProperties,
               const std::optional<EventProperties>& properties, const SourceLocation& location) override;
    void trackDoubleValue(const AnalyticsEvent& event, double value,
                          const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                          const std::optional<EventProperties>& additionalUserProperties,
                          const std::optional<EventProperties>& properties, const SourceLocation& location) override;
    void trackStringValue(const AnalyticsEvent& event, const std::string& value,
                          const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                          const std::optional<EventProperties>& additionalUserProperties,
                          const std::optional<EventProperties>& properties, const SourceLocation& location) override;
};

}  // namespace nvk
