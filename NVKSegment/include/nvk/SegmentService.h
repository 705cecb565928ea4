#pragma once
// The product-analytics back-end: forwards the system's analytics events
// to the Segment service through its client (nvk/SegmentAnalytics.h).
//
// - Named events go out as tracks named by their analytics name with the
//   caller's properties; generated event messages and metric counters are
//   wrapped in the analytics envelope (with the stored user, device and
//   experimentation context) and sent as "__protobuf_structured_event__",
//   each also counted as "analytics_event_tracked" on the "segment" log.
// - The write key and the API host are information-dictionary values of
//   the build ("NVKSegmentWriteKey", "NVKAPIHost") and are never logged;
//   without a key the client sends nothing.
// - The user's e-mail never leaves the device: neither the envelope's
//   experimentation user nor the client's traits carry it.
// - Client errors reach the "segment" log at most once per 5 s, on the main
//   executor, with the number of errors the line stands for.
//
// Threads: every operation may be called from any thread. The client
// handle, the user, device and experimentation context each sit behind
// their own lock; no lock is held while the client or a log is called.

#include "nvk/AnalyticsService.h"
#include "nvk/BuildInfo.h"
#include "nvk/UserTraitsEnrichmentPlugin.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace protobuf_analytics_events::v1 {
class AnalyticsEventEnvelope;
}

namespace nvk {

class Log;
class SegmentAnalytics;
struct SegmentConfiguration;
template <class F>
class Factory;
struct StatsigFeatureFlag;

// `Log.segment`: the log "segment".
const Log& segmentLog();

class SegmentService final : public UnstructuredAnalyticsService, public ProtobufAnalyticsService {
public:
    static constexpr std::string_view kWriteKeyInfoKey = "NVKSegmentWriteKey";
    static constexpr std::string_view kAPIHostInfoKey = "NVKAPIHost";
    static constexpr std::string_view kStructuredEventName = "__protobuf_structured_event__";
    static constexpr std::string_view kEventTrackedCounter = "analytics_event_tracked";

    SegmentService();
    ~SegmentService() override;

    // The maker's API host with "/ces/v1", without scheme.
    static std::string segmentHost();
    // "iOS", "macOS", "watchOS", "visionOS", "Windows".
    static std::string_view platformName(BuildInfo::Platform platform);
    // Bundle key "NVKSegmentWriteKey", or empty.
    static std::string writeKey();
    // The client configuration setUp() uses (tests adjust the session).
    SegmentConfiguration makeConfiguration(const std::string& environmentName);
    // Called with each configuration before the client is made (tests).
    static void setConfigurationHook(std::function<void(SegmentConfiguration&)> hook);

    // AnalyticsService
    void setUp() override;
    void setUserInfo(const std::optional<AnalyticsUserIdentity>& userIdentity,
                     const std::optional<EventProperties>& properties) override;
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID& deviceID) override;

    // UnstructuredAnalyticsService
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

    // ProtobufAnalyticsService
    void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>& metadata) override;
    void updateStatsigUser(const std::shared_ptr<const StatsigUser>& user) override;
    void trackStatscMetric(const ProtobufEnumValue& metric, std::optional<double> value,
                           const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                           const std::optional<EventProperties>& additionalUserProperties,
                           const SourceLocation& location) override;
    void track(const google::protobuf::Message& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
               const std::optional<EventProperties>& additionalUserProperties,
               const SourceLocation& location) override;

    // Text values of a dictionary: Booleans as "true"/"false", doubles in
    // their shortest form, strings and string lists JSON-encoded; anything
    // else (integers included) is left out.
    static std::map<std::string, std::string, std::less<>> stringAttributes(const EventProperties& properties);
    static std::optional<std::string> stringAttribute(const EventPropertyValue& value);

    // The stored context, for tests: the messages' binary encodings.
    std::string userParamsBytes() const;
    std::string deviceParamsBytes() const;
    std::string statsigMetadataBytes() const;
    // The envelope a structured track of event sends (no identity
    // override), binary-encoded; for tests and benchmarks.
    std::string envelopeBytes(const google::protobuf::Message& event) const;
    // The client, once set up.
    std::shared_ptr<SegmentAnalytics> client() const;
    const std::shared_ptr<UserTraitsEnrichmentPlugin>& userTraitsPlugin() const { return userTraitsPlugin_; }

    struct State;

private:
    std::shared_ptr<SegmentAnalytics> analytics(std::string_view function) const;
    protobuf_analytics_events::v1::AnalyticsEventEnvelope makeEnvelope(
        const google::protobuf::Message& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
        const std::optional<EventProperties>& additionalUserProperties, bool overrides) const;
    void trackMessage(const google::protobuf::Message& event,
                      const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                      const std::optional<EventProperties>& additionalUserProperties);
    void trackNamed(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                    const std::optional<EventProperties>& additionalUserProperties,
                    const std::optional<EventProperties>& properties);

    std::shared_ptr<UserTraitsEnrichmentPlugin> userTraitsPlugin_;
    std::shared_ptr<State> state_;
};

// `StatsigFeatureFlag.setSegmentUserOverrideAndAdditionalProperties`:
// "quorrel-set-segment-user-override-and-additional-properties", dynamic.
const StatsigFeatureFlag& setSegmentUserOverrideAndAdditionalPropertiesFlag();

}  // namespace nvk
