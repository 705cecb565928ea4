#pragma once
// The analytics back-end that sends named events to the experimentation
// service as custom events (by their key), so experiments can be measured
// against them. It holds no state: every call resolves "statsigService".
// Events reach the client on the service's serial queue, in order; the
// caller never waits.

#include "nvk/AnalyticsService.h"
#include "nvk/StatsigServiceUser.h"

#include <map>
#include <optional>
#include <string>

namespace nvk {

class StatsigAnalyticsService final : public UnstructuredAnalyticsService {
public:
    void setUp() override;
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

    // The user an event is logged for, or none (the client's current user).
    static std::optional<StatsigServiceUser> eventUser(const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                                       const std::optional<EventProperties>& additionalUserProperties);
    static std::map<std::string, std::string, std::less<>> stringMetadata(const EventProperties& properties);
    static std::optional<std::string> metadataString(const EventPropertyValue& value);
};

}  // namespace nvk
