/*
 * Passes each analytics call on to the back-ends that can take its kind. configure() sets the
 * services up, notes which interfaces each one implements and gives that list to services_. The
 * other calls move or copy their arguments into a closure and hand it to services_.perform, which
 * supplies the list. The tracking calls first ask the policy and do nothing when it says no, while
 * the calls that set user, device, global or Statsig state skip that question. What one service
 * throws is swallowed, so the services after it still get the call.
 */
#include "nvk/Analytics.h"

#include "nvk/Log.h"

#include <google/protobuf/message.h>

#include <utility>

namespace nvk {

namespace {

using ServiceList = AnalyticsDispatcher::ServiceList;

// Null services are dropped here, so the loops over the list need no null check on entry.service.
// The order of the services is kept, and a service given twice gets two entries and so receives
// each call twice.
ServiceList makeServiceList(const std::vector<std::shared_ptr<AnalyticsService>>& services) {
    auto list = std::make_shared<std::vector<AnalyticsDispatcher::ServiceEntry>>();
    list->reserve(services.size());
    for (const auto& service : services) {
        if (!service) continue;
        // dynamic_cast is required: AnalyticsService is a virtual base, from which static_cast
        // cannot go down. An interface the service lacks gives null, which the loops below use to
        // skip it. The raw pointers stay valid because the same entry owns the service.
        list->push_back({service, dynamic_cast<UnstructuredAnalyticsService*>(service.get()),
                         dynamic_cast<ProtobufAnalyticsService*>(service.get())});
    }
    return list;
}

// Calls one service. No facade operation throws, and no service keeps an
// event from the services after it: what a service throws is its own
// business and ends here, unreported, as the facade reports nothing.
template <class Call>
void callService(const Call& call) noexcept {
    // The function is noexcept, so an exception leaving it would end the process. The catch-all
    // also covers thrown types that do not derive from std::exception.
    try {
        call();
    } catch (...) {
    }
}

}  // namespace

// Starts with a default policy because isEnabled() dereferences the pointer without a null check;
// policy_ must hold an object from the start.
AnalyticsDispatcher::AnalyticsDispatcher()
    : policy_(std::shared_ptr<const AnalyticsPolicy>(std::make_shared<DefaultAnalyticsPolicy>())) {}

// Leaking the object lets code that runs during static destruction still report. DefaultAnalytics
// depends on this too, as it keeps a plain pointer to the dispatcher. Initialization of the local
// static is thread-safe.
const AnalyticsDispatcher& AnalyticsDispatcher::shared() {
    static const AnalyticsDispatcher* dispatcher = new AnalyticsDispatcher;  // never destroyed
    return *dispatcher;
}

// The policy is asked inside the lock, so setPolicy cannot release it during the call.
// Implementations should answer quickly and not call setPolicy from here.
bool AnalyticsDispatcher::isEnabled() const {
    return policy_.withLock([](const std::shared_ptr<const AnalyticsPolicy>& policy) { return policy->isEnabled(); });
}

// setUp() runs on the services before the list is published, so no event sent through the list can
// reach a service ahead of its setUp(). A service whose setUp() throws is still added to the list.
void AnalyticsDispatcher::configure(const std::vector<std::shared_ptr<AnalyticsService>>& services) const {
    for (const auto& service : services) {
        if (service) callService([&] { service->setUp(); });
    }
    services_.configure(makeServiceList(services));
}

// Null means "back to the default policy", which keeps policy_ non-null. The old policy is taken
// out by exchange, so its destructor, which may run any code, does not run under the lock.
void AnalyticsDispatcher::setPolicy(std::shared_ptr<const AnalyticsPolicy> policy) const {
    if (!policy) policy = std::make_shared<DefaultAnalyticsPolicy>();
    auto previous = policy_.exchange(std::move(policy));
    // previous is released here, outside the lock.
}

void AnalyticsDispatcher::track(AnyAnalyticsEvent event, AnalyticsTrackOptions options,
                                SourceLocation location) const {
    // The policy is asked when the event is reported, not when it is delivered: an event accepted
    // here is not checked again if the closure runs later.
    if (!isEnabled()) return;
    // The closure owns its data, since it may run after this call has returned. The services share
    // that one copy by const reference, so one that needs the data later must copy it.
    services_.perform([event = std::move(event), options = std::move(options),
                       location = std::move(location)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (!entry.unstructured) continue;
            callService([&] { entry.unstructured->track(*event, options.userIdentityOverride, options.additionalUserProperties,
                                      options.properties, location); });
        }
    });
}

void AnalyticsDispatcher::trackStringValue(AnyAnalyticsEvent event, std::string value, AnalyticsTrackOptions options,
                                           SourceLocation location) const {
    if (!isEnabled()) return;
    // The text is moved into the closure beside the event, as it too must outlive this call.
    services_.perform([event = std::move(event), value = std::move(value), options = std::move(options),
                       location = std::move(location)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (!entry.unstructured) continue;
            callService([&] { entry.unstructured->trackStringValue(*event, value, options.userIdentityOverride,
                                                 options.additionalUserProperties, options.properties, location); });
        }
    });
}

// Same path as trackStringValue; the number is simply copied into the closure.
void AnalyticsDispatcher::trackDoubleValue(AnyAnalyticsEvent event, double value, AnalyticsTrackOptions options,
                                           SourceLocation location) const {
    if (!isEnabled()) return;
    services_.perform([event = std::move(event), value, options = std::move(options),
                       location = std::move(location)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (!entry.unstructured) continue;
            callService([&] { entry.unstructured->trackDoubleValue(*event, value, options.userIdentityOverride,
                                                 options.additionalUserProperties, options.properties, location); });
        }
    });
}

void AnalyticsDispatcher::trackProtobufEvent(const google::protobuf::Message& event,
                                             AnalyticsProtobufTrackOptions options, SourceLocation location) const {
    if (!isEnabled()) return;
    // The caller's message may be gone or changed by the time the closure runs, so it is
    // deep-copied. New() makes an empty message of the same concrete type, which the abstract
    // Message reference alone would not allow. The policy is asked first, so a disabled call costs
    // no copy.
    std::unique_ptr<google::protobuf::Message> copy(event.New());
    copy->CopyFrom(event);
    // A shared_ptr keeps the closure copyable; capturing the unique_ptr would make it move-only.
    services_.perform([event = std::shared_ptr<const google::protobuf::Message>(std::move(copy)),
                       options = std::move(options), location = std::move(location)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (!entry.protobuf) continue;
            callService([&] { entry.protobuf->track(*event, options.userIdentityOverride, options.additionalUserProperties, location); });
        }
    });
}

void AnalyticsDispatcher::trackStatscMetric(ProtobufEnumValue metric, std::optional<double> value,
                                            AnalyticsProtobufTrackOptions options, SourceLocation location) const {
    if (!isEnabled()) return;
    // metric holds only a pointer to its descriptor, so the descriptor must outlive the closure.
    // Those of generated enums last as long as the process.
    services_.perform([metric, value, options = std::move(options),
                       location = std::move(location)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (!entry.protobuf) continue;
            callService([&] { entry.protobuf->trackStatscMetric(metric, value, options.userIdentityOverride,
                                              options.additionalUserProperties, location); });
        }
    });
}

void AnalyticsDispatcher::setUserInfo(std::optional<AnalyticsUserIdentity> userIdentity,
                                      std::optional<EventProperties> properties) const {
    // No policy check here: the back-ends learn the user even while tracking is off, so the
    // identity is in place if it is turned on later. An absent identity is passed on as such.
    services_.perform([userIdentity = std::move(userIdentity),
                       properties = std::move(properties)](const ServiceList& list) {
        for (const auto& entry : *list) callService([&] { entry.service->setUserInfo(userIdentity, properties); });
    });
}

void AnalyticsDispatcher::updateStatsigMetadata(std::shared_ptr<const StatsigMetadata> metadata) const {
    // A null pointer is passed on too, as it tells the services that there is no metadata.
    services_.perform([metadata = std::move(metadata)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (entry.protobuf) callService([&] { entry.protobuf->updateStatsigMetadata(metadata); });
        }
    });
}

void AnalyticsDispatcher::updateStatsigUser(std::shared_ptr<const StatsigUser> user) const {
    services_.perform([user = std::move(user)](const ServiceList& list) {
        for (const auto& entry : *list) {
            if (entry.protobuf) callService([&] { entry.protobuf->updateStatsigUser(user); });
        }
    });
}

// Not subject to the policy either, and sent to both kinds of service.
void AnalyticsDispatcher::setGlobalProperties(EventProperties properties) const {
    services_.perform([properties = std::move(properties)](const ServiceList& list) {
        // Each service gets its own copy of the map.
        for (const auto& entry : *list) {
            callService([&] { entry.service->setGlobalProperties(EventProperties(properties)); });
        }
    });
}

void AnalyticsDispatcher::setDeviceID(AppGroupDeviceID deviceID) const {
    services_.perform([deviceID = std::move(deviceID)](const ServiceList& list) {
        for (const auto& entry : *list) callService([&] { entry.service->setDeviceID(deviceID); });
    });
}

// Shared with the protobuf conversion code, which reports its failures here.
const Log& analyticsLog() {
    static const Log* log = new Log("analytics");  // never destroyed
    return *log;
}

}  // namespace nvk
