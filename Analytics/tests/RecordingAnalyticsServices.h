/*
 * Each service turns a call into one text line and appends it to an AnalyticsJournal, so a test
 * can compare a whole sequence of calls as strings. BaseRecordingService handles the set-up calls
 * and owns record(), which the two derived kinds use for their own tracking calls;
 * RecordingBothService joins the two. Services given the same journal interleave their lines in
 * order of arrival, and the name at the front tells them apart.
 */
#pragma once
// Test services that write every call into a shared journal, in order.

#include "nvk/Analytics.h"
#include "nvk/AnalyticsProtobuf.h"

#include <google/protobuf/message.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nvk::test_support {

class AnalyticsJournal {
public:
    void add(std::string line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can walk it while services keep adding
    // lines.
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Lines are "<service>:<call>:<detail>".
class BaseRecordingService : public virtual AnalyticsService {
public:
    BaseRecordingService(std::string name, std::shared_ptr<AnalyticsJournal> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    void setUp() override { record("setUp", ""); }
    void setUserInfo(const std::optional<AnalyticsUserIdentity>& identity,
                     const std::optional<EventProperties>& properties) override {
        // An absent identity and one without an id both read "-", and absent properties count as
        // 0: two nullopt arguments give "-/0", the id user-1 with one property gives "user-1/1".
        record("setUserInfo", (identity && identity->id ? *identity->id : "-") + "/" +
                                  std::to_string(properties ? properties->size() : 0));
    }
    void setGlobalProperties(const EventProperties& properties) override {
        record("setGlobalProperties", std::to_string(properties.size()));
    }
    void setDeviceID(const AppGroupDeviceID& deviceID) override { record("setDeviceID", deviceID.rawValue); }

protected:
    void record(const std::string& call, const std::string& detail) const {
        journal_->add(name_ + ":" + call + ":" + detail);
    }

private:
    std::string name_;
    std::shared_ptr<AnalyticsJournal> journal_;
};

class RecordingUnstructuredService : public virtual BaseRecordingService, public UnstructuredAnalyticsService {
public:
    RecordingUnstructuredService(std::string name, std::shared_ptr<AnalyticsJournal> journal)
        : BaseRecordingService(std::move(name), std::move(journal)) {}

    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const std::optional<EventProperties>& properties,
               const SourceLocation& location) override {
        // Properties follow the key in the map's own order; absent and empty ones give the same
        // line. CustomEvent("x") without properties, tracked from f by service s, reads
        // "s:track:custom_x@f".
        std::string detail = event.analyticsKey();
        if (properties) {
            for (const auto& [key, value] : *properties) detail += "," + key + "=" + value.description();
        }
        record("track", detail + "@" + location.function);
    }
    void trackDoubleValue(const AnalyticsEvent& event, double value, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        // std::to_string writes six decimals, so 1.5 is recorded as 1.500000.
        record("trackDoubleValue", event.analyticsKey() + "=" + std::to_string(value));
    }
    void trackStringValue(const AnalyticsEvent& event, const std::string& value,
                          const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&,
                          const std::optional<EventProperties>&, const SourceLocation&) override {
        record("trackStringValue", event.analyticsKey() + "=" + value);
    }
};

class RecordingProtobufService : public virtual BaseRecordingService, public ProtobufAnalyticsService {
public:
    RecordingProtobufService(std::string name, std::shared_ptr<AnalyticsJournal> journal)
        : BaseRecordingService(std::move(name), std::move(journal)) {}

    void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>& metadata) override {
        record("updateStatsigMetadata", metadata ? "present" : "absent");
    }
    void updateStatsigUser(const std::shared_ptr<const StatsigUser>& user) override {
        record("updateStatsigUser", user ? "present" : "absent");
    }
    void trackStatscMetric(const ProtobufEnumValue& metric, std::optional<double> value,
                           const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&,
                           const SourceLocation&) override {
        // The word "none" keeps a metric without a value apart from a value of zero, which reads
        // 0.000000; "?" stands in when there is no counter name.
        record("trackStatscMetric",
               protobufCounterName(metric).value_or("?") + "=" + (value ? std::to_string(*value) : "none"));
    }
    void track(const google::protobuf::Message& event, const std::optional<AnalyticsUserIdentity>& identity,
               const std::optional<EventProperties>&, const SourceLocation&) override {
        // Recorded as trackProtobuf, not track, so the lines of a service that takes both kinds of
        // event stay distinguishable.
        record("trackProtobuf", protobufEventName(event).value_or("?") + "/" +
                                    (identity && identity->id ? *identity->id : "-"));
    }
};

// Both parents inherit BaseRecordingService virtually, so this type has a single name and journal.
// Each parent also declares a track(), and the using-declarations bring the two overloads into one
// scope; without them a call on this type would be ambiguous.
class RecordingBothService final : public RecordingUnstructuredService, public RecordingProtobufService {
public:
    // The most derived class constructs the virtual base, so BaseRecordingService is initialised
    // here and the same initialisers in the two parents are skipped. The arguments are copied, not
    // moved, because they are used three times.
    RecordingBothService(std::string name, std::shared_ptr<AnalyticsJournal> journal)
        : BaseRecordingService(name, journal), RecordingUnstructuredService(name, journal),
          RecordingProtobufService(name, journal) {}
    using RecordingProtobufService::track;
    using RecordingUnstructuredService::track;
};

}  // namespace nvk::test_support
