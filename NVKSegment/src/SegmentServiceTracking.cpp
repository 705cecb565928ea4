// The structured path (envelopes) and the named-event path of SegmentService.
#include "SegmentServiceState.h"
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/Log.h"
#include "nvk/SegmentAnalytics.h"
#include "nvk/StringHelpers.h"
#include "nvk/UUID.h"

#include "analytics_event_envelope.pb.h"

#include <google/protobuf/descriptor.h>

#include <ctime>

namespace nvk {

namespace {

namespace v1 = protobuf_analytics_events::v1;

// These signatures appear in the log site and in the message about a missing client, so they name
// the public call and not the helper that logs.
constexpr std::string_view kTrackSignature = "track(event:userIdentityOverride:additionalUserProperties:file:line:function:)";
constexpr std::string_view kNamedTrackSignature =
    "track(event:userIdentityOverride:additionalUserProperties:properties:file:line:function:)";

// 2025-01-31T12:34:56.789Z
std::string createdAt() {
    // One clock reading supplies both parts, so seconds and milliseconds cannot disagree:
    // 1738326896789 ms splits into 1738326896 s, which is 12:34:56 on 2025-01-31, and the
    // remainder 789.
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    // gmtime_r fills this local struct instead of a shared static one, so events may be tracked on
    // several threads at once. It yields UTC, as the trailing Z states.
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. The result has 24
    // characters for a four-digit year, well within the buffer.
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                                     parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                                     static_cast<int>(millis % 1000));
    return std::string(text, static_cast<std::size_t>(length));
}

// The override's identity on the experimentation user. Its e-mail is
// cleared, never copied: no telemetry service receives a user's e-mail.
void applyUserIdentityOverride(v1::StatsigUser& user, const AnalyticsUserIdentity& identity,
                               const std::map<std::string, std::string, std::less<>>& additional) {
    // The user passed in is a copy of the stored one. Without the clear, an override that has no
    // id would keep the id of the current user.
    if (identity.id) {
        user.set_user_id(*identity.id);
    } else {
        user.clear_user_id();
    }
    user.clear_email();
    auto& custom = *user.mutable_custom();
    if (identity.accountID) {
        custom["workspace_id"] = *identity.accountID;
    } else {
        custom.erase("workspace_id");
    }
    // Written last, so an additional "workspace_id" replaces the one from the account.
    for (const auto& [key, value] : additional) custom[key] = value;
}

// Builds the per-event counterpart of the override for the client's event context, where
// makeEnvelope does the same for the protobuf payload. The result holds one enrichment, or none
// when there is neither an identity nor any additional property.
std::vector<SegmentEnrichment> makeEnrichments(const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                               const std::optional<EventProperties>& additionalUserProperties) {
    if (!userIdentityOverride && (!additionalUserProperties || additionalUserProperties->empty())) return {};
    // Both arguments are captured by value, because the client may run the enrichment after the
    // tracking call has returned and its references are gone.
    return {[identity = userIdentityOverride, additional = additionalUserProperties](std::optional<SegmentEvent> event) {
        // An event that is already absent is handed on as it is.
        if (!event) return event;
        // The writes below need an object to go into, so an event without a context gets an empty
        // one.
        if (!event->context) event->context = nlohmann::json::object();
        if (identity) {
            // An override without an id also removes the id that the event had, so the event is
            // not credited to the current user.
            event->userId = identity->id;
            event->setContextValue("user_traits.workspace_id", identity->accountID
                                                                    ? std::optional<nlohmann::json>(*identity->accountID)
                                                                    : std::nullopt);
        }
        // Runs after the identity, so an additional "workspace_id" is written over the account's.
        if (additional) {
            for (const auto& [key, value] : *additional) {
                if (value.isAbsent()) continue;
                nlohmann::json converted;
                // Encoded into a separate value first: if that throws, this property is skipped
                // and the event has not been touched.
                try {
                    value.encode(converted);
                } catch (...) {
                    continue;
                }
                event->setContextValue("user_traits." + key, std::move(converted));
            }
        }
        return event;
    }};
}

// The "event_name" tag: the last piece of the full name, snake-cased.
std::string eventNameTag(const std::string& fullName) {
    // Walks the dot-separated pieces and remembers the last one that is not empty. "a.b.Foo"
    // yields Foo, "a.b." yields b, and a name with no piece at all yields "unknown".
    std::string_view rest = fullName;
    std::string_view last;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const auto piece = rest.substr(0, dot);
        if (!piece.empty()) last = piece;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return last.empty() ? "unknown" : snakeCased(last);
}

}  // namespace

// Wraps an event with a new id, the creation time and copies of the stored device, user and
// Statsig messages. Each copy is consistent in itself, but the locks are taken one after another,
// so an update in between may show in a later copy only. Overrides change these copies and leave
// the stored state alone. When overrides is false, both override arguments are ignored.
v1::AnalyticsEventEnvelope SegmentService::makeEnvelope(const google::protobuf::Message& event,
                                                       const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                                       const std::optional<EventProperties>& additionalUserProperties,
                                                       bool overrides) const {
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_name(event.GetDescriptor()->full_name());
    envelope.set_event_id(UUID().uuidString());
    envelope.set_event_created_at(createdAt());
    envelope.set_event_type("client-ios");
    state_->deviceParams.withLock(
        [&](const v1::AnalyticsEventDeviceParams& params) { *envelope.mutable_device_params() = params; });
    state_->userParams.withLock(
        [&](const v1::AnalyticsEventUserParams& params) { *envelope.mutable_user_params() = params; });
    if (overrides && userIdentityOverride) {
        // Replaces the ids, the login status and the workspace only; the device id, the plan type
        // and the internal flag stay those of the stored user.
        applyUserIdentity(*envelope.mutable_user_params(), userIdentityOverride->id, userIdentityOverride->accountID);
    }
    state_->statsigMetadata.withLock([&](const v1::StatsigMetadataV2& metadata) {
        *envelope.mutable_statsig_metadata_v2() = metadata;
    });
    // Additional properties reach the envelope only together with an identity override. On their
    // own they act through makeEnrichments.
    if (overrides && userIdentityOverride) {
        auto& metadata = *envelope.mutable_statsig_metadata_v2();
        v1::StatsigUser user = metadata.user();
        applyUserIdentityOverride(user, *userIdentityOverride,
                                  stringAttributes(additionalUserProperties.value_or(EventProperties{})));
        *metadata.mutable_user() = std::move(user);
    }
    try {
        packAnalyticsEvent(*envelope.mutable_event_params(), event, analyticsTypeURLPrefix());
    } catch (...) {
        // A payload that cannot be packed is removed, so that no half-written one goes out. The
        // envelope is still returned with its event name, id and context.
        envelope.clear_event_params();
    }
    return envelope;
}

// Takes no overrides. Each call makes a new event id and time, so two calls for the same event do
// not give equal bytes.
std::string SegmentService::envelopeBytes(const google::protobuf::Message& event) const {
    return makeEnvelope(event, std::nullopt, std::nullopt, false).SerializeAsString();
}

// The common end of the structured path: track and trackStatscMetric both arrive here. It sends
// the envelope to the client and then counts the event in a metric.
void SegmentService::trackMessage(const google::protobuf::Message& event,
                                  const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                  const std::optional<EventProperties>& additionalUserProperties) {
    // Read once and used for both the envelope and the enrichments, so one event cannot carry the
    // override in one place and lack it in the other.
    const bool overrides =
        setSegmentUserOverrideAndAdditionalPropertiesFlag().isEnabled(NVK_LOG_SITE(kTrackSignature));
    const auto envelope = makeEnvelope(event, userIdentityOverride, additionalUserProperties, overrides);
    // These refer into the envelope, which therefore has to stay alive and unchanged until the
    // tags below are built.
    const std::string& appName = envelope.statsig_metadata_v2().app_identifier();
    const std::string& appVersion = envelope.statsig_metadata_v2().app_version();
    const auto enrichments =
        overrides ? makeEnrichments(userIdentityOverride, additionalUserProperties) : std::vector<SegmentEnrichment>{};

    if (const auto client = analytics(kTrackSignature)) {
        // Structured events share this one client event name; the event's own name travels inside
        // the envelope.
        client->track(std::string(kStructuredEventName), toEventPropertiesJSON(envelope), enrichments);
    }

    // Counted even when there was no client to send to. The app tags read "unknown" until
    // updateStatsigMetadata has supplied the identifier and version.
    StatscTags tags;
    tags.emplace("platform", StatscTagValue("ios"));
    tags.emplace("event_name", StatscTagValue(eventNameTag(envelope.event_name())));
    tags.emplace("app_name", StatscTagValue(appName.empty() ? "unknown" : appName));
    tags.emplace("app_version", StatscTagValue(appVersion.empty() ? "unknown" : appVersion));
    segmentLog().count(std::string(kEventTrackedCounter), 1, "ios.",
                       LogMetricOptions{.tags = std::move(tags), .prefixesTagKeys = false},
                       NVK_LOG_SITE(kTrackSignature));
}

void SegmentService::track(const google::protobuf::Message& event,
                           const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                           const std::optional<EventProperties>& additionalUserProperties, const SourceLocation&) {
    trackMessage(event, userIdentityOverride, additionalUserProperties);
}

// Sends a metric as a ClientEventCounter message through the structured path. Its "event_name" tag
// therefore comes from that message type, not from the metric, whose namespace and name are fields
// of the message.
void SegmentService::trackStatscMetric(const ProtobufEnumValue& metric, std::optional<double> value,
                                       const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                       const std::optional<EventProperties>& additionalUserProperties,
                                       const SourceLocation& location) {
    const auto counterNamespace = protobufEventName(metric);
    const auto counter = protobufCounterName(metric);
    // Both parts are needed to identify the counter. If either cannot be derived, the failure is
    // reported at the caller's location and nothing is tracked.
    if (!counterNamespace || !counter) {
        const auto& descriptor = metric.descriptor();
        segmentLog().assertionFailure(
            "Failed to derive counter namespace for counter " +
                protobufEnumCaseName(descriptor.type()->name(), descriptor.name()),
            {}, LogCallSite(location));
        return;
    }
    v1::ClientEventCounter message;
    message.set_counter_namespace(*counterNamespace);
    message.set_counter_name(*counter);
    // Without a value the field stays unset and is not written as 0.
    if (value) message.set_metric_value(*value);
    trackMessage(message, userIdentityOverride, additionalUserProperties);
}

// The named path sends plain JSON properties under the event's own name. It builds no envelope and
// does not raise the tracked-event counter; an override acts only through the enrichments.
void SegmentService::trackNamed(const AnalyticsEvent& event,
                                const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                const std::optional<EventProperties>& additionalUserProperties,
                                const std::optional<EventProperties>& properties) {
    const bool overrides =
        setSegmentUserOverrideAndAdditionalPropertiesFlag().isEnabled(NVK_LOG_SITE(kNamedTrackSignature));
    const auto enrichments =
        overrides ? makeEnrichments(userIdentityOverride, additionalUserProperties) : std::vector<SegmentEnrichment>{};
    if (const auto client = analytics(kNamedTrackSignature)) {
        // Missing properties remain nullopt, which keeps them distinct from an empty object.
        std::optional<nlohmann::json> json;
        if (properties) json = State::json(*properties);
        client->track(event.analyticsName(), std::move(json), enrichments);
    }
}

void SegmentService::track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                           const std::optional<EventProperties>& additionalUserProperties,
                           const std::optional<EventProperties>& properties, const SourceLocation&) {
    trackNamed(event, userIdentityOverride, additionalUserProperties, properties);
}

void SegmentService::trackDoubleValue(const AnalyticsEvent& event, double value,
                                      const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                      const std::optional<EventProperties>& additionalUserProperties,
                                      const std::optional<EventProperties>& properties, const SourceLocation&) {
    // Works on a copy, since the caller's properties are const. With a = 1 and the value 2.5 the
    // event carries a = 1 and _value = 2.5; an entry already named "_value" is replaced.
    EventProperties withValue = properties.value_or(EventProperties{});
    withValue["_value"] = value;
    trackNamed(event, userIdentityOverride, additionalUserProperties, withValue);
}

void SegmentService::trackStringValue(const AnalyticsEvent& event, const std::string& value,
                                      const std::optional<AnalyticsUserIdentity>& userIdentityOverride,
                                      const std::optional<EventProperties>& additionalUserProperties,
                                      const std::optional<EventProperties>& properties, const SourceLocation&) {
    // The same steps as trackDoubleValue, with "_value" holding text.
    EventProperties withValue = properties.value_or(EventProperties{});
    withValue["_value"] = value;
    trackNamed(event, userIdentityOverride, additionalUserProperties, withValue);
}

}  // namespace nvk
