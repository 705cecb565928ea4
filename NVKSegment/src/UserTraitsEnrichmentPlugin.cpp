/*
 * Stores the user's traits, device id and token and writes them into the context of events that
 * pass through. SegmentService pushes values in with update and setDeviceID, while the client
 * calls execute, which hands over to enrich. The two sides meet only in properties_, so each
 * access goes through its lock. reset empties the store, after which events get no values until
 * new ones arrive.
 */
#include "nvk/UserTraitsEnrichmentPlugin.h"

namespace nvk {

// A value of another type is treated like a missing one, so the member stays empty and json leaves
// its key out.
UserTraitsEnrichmentPlugin::Traits::Traits(const EventProperties& properties) {
    if (const auto found = properties.find("plan_type"); found != properties.end() && found->second.stringValue()) {
        planType = *found->second.stringValue();
    }
    if (const auto found = properties.find("workspace_id"); found != properties.end() && found->second.stringValue()) {
        workspaceId = *found->second.stringValue();
    }
    if (const auto found = properties.find("is_norvik_internal"); found != properties.end() && found->second.boolValue()) {
        isNorvIKInternal = *found->second.boolValue();
    }
}

nlohmann::json UserTraitsEnrichmentPlugin::Traits::json() const {
    nlohmann::json object = nlohmann::json::object();
    if (planType) object["plan_type"] = *planType;
    if (workspaceId) object["workspace_id"] = *workspaceId;
    if (isNorvIKInternal) object["is_norvik_internal"] = *isNorvIKInternal;
    return object;
}

void UserTraitsEnrichmentPlugin::update(const EventProperties& properties) {
    // Everything is parsed before the lock is taken, so the client's threads wait only for a few
    // moves.
    Traits traits(properties);
    std::optional<AppGroupDeviceID> deviceId;
    if (const auto found = properties.find("device_id"); found != properties.end() && found->second.stringValue()) {
        deviceId = AppGroupDeviceID{*found->second.stringValue()};
    }
    std::optional<std::string> token;
    if (const auto found = properties.find("punch_out_info_token");
        found != properties.end() && found->second.stringValue()) {
        token = *found->second.stringValue();
    }
    properties_.withLock([&](Properties& stored) {
        stored.userTraits = std::move(traits);
        // User properties often come without a device id, and the one from setDeviceID must then
        // survive. An update with only "plan_type" drops an earlier workspace but keeps the id and
        // the token.
        if (deviceId) stored.deviceId = std::move(deviceId);
        if (token) stored.punchOutInfoToken = std::move(token);
    });
}

void UserTraitsEnrichmentPlugin::setDeviceID(const AppGroupDeviceID& deviceID) {
    properties_.withLock([&](Properties& stored) { stored.deviceId = deviceID; });
}

std::optional<UserTraitsEnrichmentPlugin::Traits> UserTraitsEnrichmentPlugin::userTraits() const {
    return properties_.withLock([](const Properties& stored) { return stored.userTraits; });
}

std::optional<AppGroupDeviceID> UserTraitsEnrichmentPlugin::deviceID() const {
    return properties_.withLock([](const Properties& stored) { return stored.deviceId; });
}

void UserTraitsEnrichmentPlugin::configure(const std::shared_ptr<SegmentAnalytics>& analytics) {
    // Held weakly because the client is given a shared pointer to this plugin; a strong one back
    // could keep both alive for good.
    analytics_.withLock([&](std::weak_ptr<SegmentAnalytics>& stored) { stored = analytics; });
}

std::optional<SegmentEvent> UserTraitsEnrichmentPlugin::execute(SegmentEvent event) { return enrich(std::move(event)); }

SegmentEvent UserTraitsEnrichmentPlugin::enrich(SegmentEvent event) const {
    // An event without a context is returned unchanged, and none is created for it.
    if (!event.context) return event;
    // A single copy makes the three values belong to the same moment, and the JSON work below runs
    // outside the lock. Traits that are stored but have no members give an empty object, not
    // nullopt.
    const auto copy = properties_.withLock([](const Properties& stored) { return stored; });
    event.setContextValue("user_traits", copy.userTraits ? std::optional<nlohmann::json>(copy.userTraits->json())
                                                         : std::nullopt);
    event.setContextValue("device_id", copy.deviceId ? std::optional<nlohmann::json>(copy.deviceId->rawValue)
                                                     : std::nullopt);
    event.setContextValue("punch_out_info_token", copy.punchOutInfoToken
                                                      ? std::optional<nlohmann::json>(*copy.punchOutInfoToken)
                                                      : std::nullopt);
    return event;
}

void UserTraitsEnrichmentPlugin::reset() {
    // The device id and the token go as well, not only the traits.
    properties_.withLock([](Properties& stored) { stored = Properties{}; });
}

}  // namespace nvk
