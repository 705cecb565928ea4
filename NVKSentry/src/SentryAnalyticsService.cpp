/*
 * Turns analytics events into breadcrumbs of the crash-reporting client, so a later report can
 * show what was tracked before it. The three tracking methods differ only in the value they hand
 * on, and each ends in addAnalyticsBreadcrumb. The user identity, the user properties and the
 * source location they receive are not passed on, so a breadcrumb holds only the event name, its
 * properties and the value.
 */
#include "nvk/SentryAnalyticsService.h"

#include "SentryJSONValue.h"

#include "nvk/SentryCrashReporter.h"
#include "nvk/SentrySDK.h"

#include "nvk/JSON.h"

namespace nvk {

namespace {

void addAnalyticsBreadcrumb(const AnalyticsEvent& event, const std::optional<EventProperties>& properties,
                            const std::optional<LogAttributeValue>& value) {
    sentry::Breadcrumb breadcrumb;
    breadcrumb.level = sentry::Level::info;
    breadcrumb.category = "analytics_event";
    breadcrumb.message = event.analyticsName();
    if (properties) {
        // A property that cannot encode goes as its text: tracking never
        // throws into the caller, and the services after this one still
        // get the event.
        for (const auto& [key, property] : *properties) breadcrumb.data[key] = sentry_data::jsonValue(property);
    }
    // Written after the properties, so the tracked value replaces a property that is itself named
    // _value.
    if (value) breadcrumb.data["_value"] = sentry_data::jsonValue(*value);
    sentry::SentrySDK::addBreadcrumb(std::move(breadcrumb));
}

}  // namespace

// Gives null while the disable flag is on, so the caller must check the result. The flag is read
// only here: a service already made keeps tracking if the flag changes later.
std::shared_ptr<SentryAnalyticsService> SentryAnalyticsService::make() {
    if (disableSentryAnalyticsFlag().isEnabled(LogCallSite("NVKSentry/SentryAnalyticsService", 14, "init()"))) {
        return nullptr;
    }
    return std::make_shared<SentryAnalyticsService>();
}

void SentryAnalyticsService::track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
                                   const std::optional<EventProperties>&,
                                   const std::optional<EventProperties>& properties, const SourceLocation&) {
    addAnalyticsBreadcrumb(event, properties, std::nullopt);
}

// The number is sent as text, so _value is a string after this method just as after
// trackStringValue.
void SentryAnalyticsService::trackDoubleValue(const AnalyticsEvent& event, double value,
                                              const std::optional<AnalyticsUserIdentity>&,
                                              const std::optional<EventProperties>&,
                                              const std::optional<EventProperties>& properties,
                                              const SourceLocation&) {
    // The Double's standard text form: 1.5, 2.0, 1e-05.
    addAnalyticsBreadcrumb(event, properties, LogAttributeValue(LogAttributeValue(value).description()));
}

void SentryAnalyticsService::trackStringValue(const AnalyticsEvent& event, const std::string& value,
                                              const std::optional<AnalyticsUserIdentity>&,
                                              const std::optional<EventProperties>&,
                                              const std::optional<EventProperties>& properties,
                                              const SourceLocation&) {
    addAnalyticsBreadcrumb(event, properties, LogAttributeValue(value));
}

}  // namespace nvk
