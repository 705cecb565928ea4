#pragma once
// The interfaces analytics back-ends implement. Every back-end is an
// AnalyticsService; one that handles named events also implements
// UnstructuredAnalyticsService, one that handles protobuf events also
// implements ProtobufAnalyticsService (a back-end may implement both; the
// base is shared). The facade decides by these interfaces which calls a
// service receives.
//
// Threading: services are called on the thread that reports (or, for work
// queued before Analytics::configure, on the configuring thread), with no
// lock of the facade held, and must accept concurrent calls. setUp() is
// called once, before anything else. Requirements return nothing: what a
// service does with a bad argument is its own business.

#include "nvk/AnalyticsEvent.h"
#include "nvk/AnalyticsUserIdentity.h"
#include "nvk/EventProperties.h"
#include "nvk/SourceLocation.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace google::protobuf {
class EnumValueDescriptor;
class Message;
}  // namespace google::protobuf

namespace nvk {

// The experimentation client's metadata and user records (defined by the
// experimentation layer); the facade passes them on without looking inside.
class StatsigMetadata;
class StatsigUser;

// The shared app-group device identifier, a text tagged as that of
// AppGroupSharedData; equality and hashing are the text's.
struct AppGroupDeviceID {
    std::string rawValue;
    friend bool operator==(const AppGroupDeviceID&, const AppGroupDeviceID&) = default;
};

// A value of a generated protobuf enumeration (AnalyticsProtobuf.h makes
// one from a generated enum value). Never null.
class ProtobufEnumValue {
public:
    explicit ProtobufEnumValue(const google::protobuf::EnumValueDescriptor& descriptor) : descriptor_(&descriptor) {}
    const google::protobuf::EnumValueDescriptor& descriptor() const noexcept { return *descriptor_; }
    friend bool operator==(const ProtobufEnumValue&, const ProtobufEnumValue&) = default;

private:
    const google::protobuf::EnumValueDescriptor* descriptor_;
};

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void setUp() = 0;
    virtual void setUserInfo(const std::optional<AnalyticsUserIdentity>& userIdentity,
                             const std::optional<EventProperties>& properties) = 0;
    virtual void setGlobalProperties(const EventProperties& properties) = 0;
    virtual void setDeviceID(const AppGroupDeviceID& deviceID) = 0;
};

// Back-ends of named events.
class UnstructuredAnalyticsService : public virtual AnalyticsService {
public:
    virtual void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                       const std::optional<EventProperties>& additionalUserProperties,
                       const std::optional<EventProperties>& properties, const SourceLocation& location) = 0;
    virtual void trackDoubleValue(const AnalyticsEvent& event, double value,
                                  const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                  const std::optional<EventProperties>& additionalUserProperties,
                                  const std::optional<EventProperties>& properties,
                                  const SourceLocation& location) = 0;
    virtual void trackStringValue(const AnalyticsEvent& event, const std::string& value,
                                  const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                  const std::optional<EventProperties>& additionalUserProperties,
                                  const std::optional<EventProperties>& properties,
                                  const SourceLocation& location) = 0;
};

// Back-ends of protobuf events.
class ProtobufAnalyticsService : public virtual AnalyticsService {
public:
    // metadata: null when absent.
    virtual void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>& metadata) = 0;
    virtual void updateStatsigUser(const std::shared_ptr<const StatsigUser>& user) = 0;
    virtual void trackStatscMetric(const ProtobufEnumValue& metric, std::optional<double> value,
                                   const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                   const std::optional<EventProperties>& additionalUserProperties,
                                   const SourceLocation& location) = 0;
    virtual void track(const google::protobuf::Message& event,
                       const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                       const std::optional<EventProperties>& additionalUserProperties,
                       const SourceLocation& location) = 0;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AppGroupDeviceID> {
    std::size_t operator()(const nvk::AppGroupDeviceID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
