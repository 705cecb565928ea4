/*
 * Turns analytics events into Statsig events. Tracking first drops an excluded event, then
 * flattens its nested properties into string pairs, works out which user the event belongs to and
 * hands the result to the shared StatsigService. Flattening is recursive: the map conversion and
 * the single-value conversion call each other for nested dictionaries. No state is kept in this
 * code; the current user is read from the service at the moment of the call.
 */
#include "nvk/StatsigAnalyticsService.h"

#include "nvk/StatsigService.h"

namespace nvk {

namespace {

std::optional<StatsigService::Metadata> metadataOf(const std::optional<EventProperties>& properties) {
    if (!properties) return std::nullopt;
    return StatsigAnalyticsService::stringMetadata(*properties);
}

}  // namespace

void StatsigAnalyticsService::setUp() { statsigService()()->startIfNeeded(); }

// Values without a text form are left out together with their key, so an absent property does not
// show up as an empty string.
std::map<std::string, std::string, std::less<>> StatsigAnalyticsService::stringMetadata(const EventProperties& properties) {
    std::map<std::string, std::string, std::less<>> metadata;
    for (const auto& [key, value] : properties) {
        if (auto text = metadataString(value)) metadata.emplace(key, std::move(*text));
    }
    return metadata;
}

std::optional<std::string> StatsigAnalyticsService::metadataString(const EventPropertyValue& value) {
    // A dictionary goes through stringMetadata again, whose ordered map fixes the entry order:
    // {"b": "y", "a": "x"} becomes "{a:x,b:y}". An empty dictionary gives "{}", not an absent
    // value.
    if (const auto* dictionary = value.dictionaryValue()) {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, entry] : stringMetadata(EventProperties(dictionary->begin(), dictionary->end()))) {
            if (!first) text += ",";
            first = false;
            text += key + ":" + entry;
        }
        return text + "}";
    }
    if (const auto* string = value.stringValue()) return *string;
    if (const auto* array = value.arrayValue()) {
        std::string text;
        // The flag, rather than a test for empty text, decides on the comma, because an element
        // may itself be empty: ["", "a"] gives ",a". Absent elements are skipped with their comma,
        // and an empty array gives an empty string.
        bool first = true;
        for (const auto& element : *array) {
            auto elementText = metadataString(element);
            if (!elementText) continue;
            if (!first) text += ",";
            first = false;
            text += *elementText;
        }
        return text;
    }
    if (value.isAbsent()) return std::nullopt;
    return value.description();
}

std::optional<StatsigServiceUser> StatsigAnalyticsService::eventUser(
    const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
    const std::optional<EventProperties>& additionalUserProperties) {
    // A separate map is filled because customIDs uses the default comparator, which makes it a
    // different type from the metadata map.
    std::map<std::string, std::string> extra;
    if (additionalUserProperties) {
        for (auto& [key, value] : stringMetadata(*additionalUserProperties)) extra.emplace(key, std::move(value));
    }
    // An override replaces the current user entirely: only its ID, account and e-mail are taken,
    // and fields such as the plan stay unset. The extra properties become the custom IDs, as an
    // empty map if there are none.
    if (userIdentityOverride) {
        StatsigServiceUser user;
        user.id = userIdentityOverride->id;
        user.accountID = userIdentityOverride->accountID;
        user.email = userIdentityOverride->email;
        user.customIDs = std::move(extra);
        return user;
    }
    // With nothing to add, no user is returned and the event is logged without one of its own.
    if (extra.empty()) return std::nullopt;
    auto current = statsigService()()->currentServiceUser();
    if (!current) return std::nullopt;
    auto customIDs = current->customIDs.value_or(std::map<std::string, std::string>{});
    // Extra values win over the user's own: {a: 1, b: 2} with extra {b: 3} gives {a: 1, b: 3}.
    // Only the copy obtained from the service changes.
    for (auto& [key, value] : extra) customIDs.insert_or_assign(key, std::move(value));
    current->customIDs = std::move(customIDs);
    return current;
}

void StatsigAnalyticsService::track(const AnalyticsEvent& event,
                                    const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                    const std::optional<EventProperties>& additionalUserProperties,
                                    const std::optional<EventProperties>& properties, const SourceLocation&) {
    // Checked before the service is resolved, so an excluded event does not cause the service to
    // be created.
    if (event.isExcludedFromStatsig()) return;
    auto service = statsigService()();
    service->logEvent(event.analyticsKey(), metadataOf(properties),
                      eventUser(userIdentityOverride, additionalUserProperties));
}

void StatsigAnalyticsService::trackDoubleValue(const AnalyticsEvent& event, double value,
                                               const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                               const std::optional<EventProperties>& additionalUserProperties,
                                               const std::optional<EventProperties>& properties,
                                               const SourceLocation&) {
    if (event.isExcludedFromStatsig()) return;
    auto service = statsigService()();
    // The additional argument selects the logEvent overload that carries an event value;
    // trackStringValue uses the same one with text.
    service->logEvent(event.analyticsKey(), value, metadataOf(properties),
                      eventUser(userIdentityOverride, additionalUserProperties));
}

void StatsigAnalyticsService::trackStringValue(const AnalyticsEvent& event, const std::string& value,
                                               const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                               const std::optional<EventProperties>& additionalUserProperties,
                                               const std::optional<EventProperties>& properties,
                                               const SourceLocation&) {
    if (event.isExcludedFromStatsig()) return;
    auto service = statsigService()();
    service->logEvent(event.analyticsKey(), value, metadataOf(properties),
                      eventUser(userIdentityOverride, additionalUserProperties));
}

}  // namespace nvk
