/*
 * Connects the app to the Segment client and keeps the user, device and Statsig context that
 * structured events carry. The constructor makes the shared state and the traits plugin; setUp
 * then configures the client, attaches the plugin and stores the client, and a call that needs the
 * client earlier reports an assertion failure. setUserInfo feeds one identity to the plugin, the
 * client and the stored user message, while the other setters fill their messages with or without
 * a client. Each stored message has its own lock and is read or copied under it. Client errors
 * pass through the main executor to a throttled logger.
 */
#include "nvk/SegmentService.h"

#include "SegmentServiceState.h"
#include "nvk/AppDirectories.h"
#include "nvk/Bundle.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/JSONEncoder.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/PropertyList.h"
#include "nvk/SegmentAnalytics.h"
#include "nvk/Sink.h"
#include "nvk/StatsigUser.h"
#include "nvk/StatsigValues.h"
#include "nvk/Throttle.h"
#include "nvk/UserAgent.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace nvk {

namespace {

// An entry that is missing, not text or empty gives nullopt, so value_or at the call sites also
// replaces an entry that is present but blank.
std::optional<std::string> infoString(std::string_view key) {
    const auto bundle = Bundle::main();
    if (!bundle) return std::nullopt;
    const auto* value = bundle->objectForInfoDictionaryKey(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    return *value->string();
}

// Allocated once and never freed, so that the mutex outlives other static objects and stays usable
// while the process exits.
std::mutex& hookMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Read and written only with hookMutex held. An empty function means that no hook is set.
std::function<void(SegmentConfiguration&)>& configurationHook() {
    static auto* hook = new std::function<void(SegmentConfiguration&)>;
    return *hook;
}

}  // namespace

const Log& segmentLog() {
    static const auto* log = new Log("segment");
    return *log;
}

const StatsigFeatureFlag& setSegmentUserOverrideAndAdditionalPropertiesFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-set-segment-user-override-and-additional-properties", true);
    return *flag;
}

// Client errors, throttled to one log line per 5 s on the main executor.
SegmentService::State::ThrottledErrorLogger::ThrottledErrorLogger() : counts(std::make_shared<std::atomic<std::int64_t>>(0)) {
    // The closures hold the counter weakly, so the subscription does not keep it alive; once the
    // logger is gone, a late error is neither counted nor logged.
    std::weak_ptr<std::atomic<std::int64_t>> weakCount = counts;
    auto counted = map(errorSubject, [weakCount](ErrorPtr error) {
        if (auto count = weakCount.lock()) ++*count;
        return error;
    });
    // Counting happens before the throttle, so errors that the throttle swallows still show up in
    // the total of the next log line.
    bag = sink(throttle(std::move(counted), Duration::seconds(5), MainExecutor::shared(), true),
               [weakCount](ErrorPtr error) {
                   const auto count = weakCount.lock();
                   if (!count) return;
                   // Reading and zeroing in one atomic step loses no error that arrives at the
                   // same moment. If 7 errors came since the last line, this one reports
                   // error_count 7 and the next count starts from 0.
                   const std::int64_t errorCount = count->exchange(0);
                   segmentLog().error("Segment encountered an error",
                                      {.error = error, .attributes = LogAttributes{{"error_count", errorCount}}},
                                      NVK_LOG_SITE("init()"));
               });
}

// The plugin exists from here on, before any client does, so traits and a device id set ahead of
// setUp are kept and reach the client when the plugin is added to it.
SegmentService::SegmentService()
    : userTraitsPlugin_(std::make_shared<UserTraitsEnrichmentPlugin>()), state_(std::make_shared<State>()) {
    const auto& agent = userAgent();
    state_->deviceParams.withLock([&](protobuf_analytics_events::v1::AnalyticsEventDeviceParams& params) {
        params.set_user_agent(agent);
    });
}

SegmentService::~SegmentService() = default;

std::string_view SegmentService::platformName(BuildInfo::Platform platform) {
    return BuildInfo::displayName(platform);
}

// Returns the host and path without a scheme, because the leading part is cut off again by its
// length: host h gives h/ces/v1.
std::string SegmentService::segmentHost() {
    const auto host = infoString(kAPIHostInfoKey).value_or("api.norvik.example");
    const std::string address = "https://" + host + "/ces/v1";
    constexpr std::string_view scheme = "https://";
    return address.substr(scheme.size());
}

std::string SegmentService::writeKey() { return infoString(kWriteKeyInfoKey).value_or(""); }

void SegmentService::setConfigurationHook(std::function<void(SegmentConfiguration&)> hook) {
    std::lock_guard lock(hookMutex());
    configurationHook() = std::move(hook);
}

SegmentConfiguration SegmentService::makeConfiguration(const std::string& /*environmentName*/) {
    SegmentConfiguration configuration(writeKey());
    configuration.trackApplicationLifecycleEvents = SegmentLifecycleEvents::all;
    const auto host = segmentHost();
    configuration.apiHost = host;
    configuration.cdnHost = host;
    configuration.userAgent = userAgent();
    // Events not yet delivered when the process ends go out at the next start.
    configuration.storageDirectory = std::filesystem::path(appApplicationSupportDirectory().path()) / "com.segment";
    configuration.requestFactory = [](URLRequest request) {
        request.setValue(userAgent(), "User-Agent");
        return request;
    };
    // The state owns the client, and the client is given this handler. A strong pointer here could
    // close a cycle in which neither is ever freed.
    std::weak_ptr<State> weak = state_;
    configuration.errorHandler = [weak](const ErrorPtr& error) {
        if (!weak.lock()) return;
        // Serial, in arrival order, onto the main executor.
        MainExecutor::shared().enqueue([weak, error] {
            // Locked a second time because the service may have been destroyed between the enqueue
            // and this run. The subject is used only from the main executor, which keeps the
            // errors in one sequence.
            if (const auto state = weak.lock()) state->errorLogger.errorSubject.send(error);
        });
    };
    return configuration;
}

// Must run before any tracking or identity call that needs the client. Running it again builds a
// new client and replaces the stored one, with the same plugin added to both.
void SegmentService::setUp() {
    const std::string environmentName = "production";
    auto configuration = makeConfiguration(environmentName);
    {
        std::lock_guard lock(hookMutex());
        // The hook runs last, so it can change any default set above. It runs with hookMutex held,
        // and the mutex is not recursive: a hook that calls setConfigurationHook or setUp would
        // lock it twice.
        if (configurationHook()) configurationHook()(configuration);
    }
    auto client = SegmentAnalytics::create(std::move(configuration));
    client->add(userTraitsPlugin_);
    client->group(environmentName);
    // Stored only after the plugin and the group are in place, so no caller of client() gets a
    // client that still lacks them.
    state_->analytics.withLock([&](std::shared_ptr<SegmentAnalytics>& stored) { stored = client; });
}

// Hands out a shared pointer of its own, so the lock is free again before the caller uses the
// client, and the client stays alive during that use.
std::shared_ptr<SegmentAnalytics> SegmentService::client() const {
    return state_->analytics.withLock([](const std::shared_ptr<SegmentAnalytics>& stored) { return stored; });
}

// Null before setUp, after reporting the calling function's name. Callers have to test the result
// and go on without the client.
std::shared_ptr<SegmentAnalytics> SegmentService::analytics(std::string_view function) const {
    auto client = this->client();
    if (!client) {
        segmentLog().assertionFailure("SegmentService." + std::string(function) + " was called before setup()", {},
                                      NVK_LOG_SITE("analytics(function:)"));
    }
    return client;
}

// Writes the identity so that at most one of the two id fields is set. The id "ua-42" goes to
// unauthenticated_user_id with "logged_out"; "u7" goes to user_id with "logged_in"; no id clears
// both and the status. The message may hold an earlier identity, so each branch also clears what
// it does not set. The workspace follows accountID alone, whatever the id is. Used for the stored
// message and for per-event overrides.
void applyUserIdentity(protobuf_analytics_events::v1::AnalyticsEventUserParams& params,
                       const std::optional<std::string>& id, const std::optional<std::string>& accountID) {
    if (id && id->starts_with("ua-")) {
        params.set_unauthenticated_user_id(*id);
        params.clear_user_id();
        params.set_auth_status("logged_out");
    } else if (id) {
        params.set_user_id(*id);
        params.clear_unauthenticated_user_id();
        params.set_auth_status("logged_in");
    } else {
        params.clear_user_id();
        params.clear_unauthenticated_user_id();
        params.clear_auth_status();
    }
    if (accountID) {
        params.set_workspace_id(*accountID);
    } else {
        params.clear_workspace_id();
    }
}

void SegmentService::setUserInfo(const std::optional<AnalyticsUserIdentity>& userIdentity,
                                 const std::optional<EventProperties>& properties) {
    constexpr std::string_view signature = "setUserInfo(userIdentity:properties:)";
    // An identity without an id counts as no user, even if it names an account. The properties are
    // then ignored, and the stored message is emptied whether or not there is a client to reset.
    if (!userIdentity || !userIdentity->id) {
        if (const auto client = analytics(signature)) client->reset();
        state_->userParams.withLock(
            [](protobuf_analytics_events::v1::AnalyticsEventUserParams& params) { params.Clear(); });
        return;
    }
    EventProperties enriched = properties.value_or(EventProperties{});
    // These assignments come after the copy, so they replace entries of the same name that the
    // caller passed in.
    enriched["environment"] = "production";
    enriched["apple_platform"] = std::string(platformName(BuildInfo::platform));
    enriched["apple_os_version"] = BuildInfo::osVersion();
    enriched["ios.app"] = [] {
        switch (BuildInfo::application()) {
        case BuildInfo::Application::quorREL: return "quorREL";
        case BuildInfo::Application::kavel: return "kavel";
        case BuildInfo::Application::unknown: return "unknown";
        }
        return "unknown";
    }();
    // The account wins over a "workspace_id" among the properties. Without an account, the
    // caller's entry stays in the traits, but applyUserIdentity below still clears the workspace
    // in the user message.
    if (userIdentity->accountID) enriched["workspace_id"] = *userIdentity->accountID;
    // Updated before identify, so that the plugin already holds the new traits when the client
    // processes that event.
    userTraitsPlugin_->update(enriched);
    if (const auto client = analytics(signature)) {
        // Traits only: the identity's e-mail is not among them.
        client->identify(*userIdentity->id, State::json(enriched));
    }
    state_->userParams.withLock([&](protobuf_analytics_events::v1::AnalyticsEventUserParams& params) {
        applyUserIdentity(params, userIdentity->id, userIdentity->accountID);
        const auto plan = enriched.find("plan_type");
        // The message lives on between calls, so a missing value must be cleared or the previous
        // user's plan would remain. Empty text counts as missing here, though the traits passed on
        // above keep it.
        if (plan != enriched.end() && plan->second.stringValue() && !plan->second.stringValue()->empty()) {
            params.set_plan_type(*plan->second.stringValue());
        } else {
            params.clear_plan_type();
        }
        const auto internal = enriched.find("is_norvik_internal");
        if (internal != enriched.end() && internal->second.boolValue()) {
            params.set_is_norvik_internal(*internal->second.boolValue());
        } else {
            params.clear_is_norvik_internal();
        }
    });
}

// The id is kept twice: the plugin stamps it into event contexts, and the user message carries it
// inside envelopes. Both have to change together.
void SegmentService::setDeviceID(const AppGroupDeviceID& deviceID) {
    userTraitsPlugin_->setDeviceID(deviceID);
    state_->userParams.withLock([&](protobuf_analytics_events::v1::AnalyticsEventUserParams& params) {
        params.set_device_id(deviceID.rawValue);
    });
}

void SegmentService::updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>& metadata) {
    if (!metadata) return;
    // Each present field overwrites (an empty text too); an absent one
    // leaves what is stored.
    using Message = protobuf_analytics_events::v1::StatsigMetadataV2;
    // Each row pairs a source field with the generated accessor that returns a writable pointer to
    // its target. A new text field needs one more row; the nested user is not handled here but in
    // updateStatsigUser.
    const std::pair<const std::optional<std::string>*, std::string* (Message::*)()> fields[] = {
        {&metadata->stableID, &Message::mutable_stable_id},
        {&metadata->sdkType, &Message::mutable_sdk_type},
        {&metadata->sdkVersion, &Message::mutable_sdk_version},
        {&metadata->sessionID, &Message::mutable_session_id},
        {&metadata->appIdentifier, &Message::mutable_app_identifier},
        {&metadata->appVersion, &Message::mutable_app_version},
        {&metadata->deviceModel, &Message::mutable_device_model},
        {&metadata->deviceOS, &Message::mutable_device_os},
        {&metadata->locale, &Message::mutable_locale},
        {&metadata->language, &Message::mutable_language},
        {&metadata->systemVersion, &Message::mutable_system_version},
        {&metadata->systemName, &Message::mutable_system_name},
    };
    // One lock spans the whole loop, so an envelope copies the metadata either before or after an
    // update, not halfway through.
    state_->statsigMetadata.withLock([&](Message& stored) {
        for (const auto& [value, field] : fields) {
            if (*value) *(stored.*field)() = **value;
        }
    });
}

void SegmentService::updateStatsigUser(const std::shared_ptr<const StatsigUser>& user) {
    // Built from scratch and swapped in whole, unlike the metadata fields: what the new user lacks
    // does not survive from the old one, and a null user leaves an empty message.
    protobuf_analytics_events::v1::StatsigUser message;
    if (user) {
        if (user->userID) message.set_user_id(*user->userID);
        for (const auto& [key, value] : user->customIDs) (*message.mutable_custom_ids())[key] = value;
        // The e-mail stays on the device: no telemetry service receives it.
        if (user->ip) message.set_ip(*user->ip);
        if (user->country) message.set_country(*user->country);
        if (user->locale) message.set_locale(*user->locale);
        if (user->appVersion) message.set_app_version(*user->appVersion);
        // The custom values pass through EventProperties so that stringAttributes gives them the
        // same text form as override properties and drops those without one.
        EventProperties custom;
        for (const auto& [key, value] : user->custom) {
            std::visit([&custom, &key](const auto& field) { custom[key] = field; }, value);
        }
        for (const auto& [key, value] : stringAttributes(custom)) (*message.mutable_custom())[key] = value;
    }
    state_->statsigMetadata.withLock([&](protobuf_analytics_events::v1::StatsigMetadataV2& stored) {
        *stored.mutable_user() = std::move(message);
    });
}

// Turns a value into text for a string map, or nullopt when it has no such form. Text is
// JSON-encoded and so keeps its quotes: pro becomes "pro", while the flag true becomes a bare
// true.
std::optional<std::string> SegmentService::stringAttribute(const EventPropertyValue& value) {
    if (const auto* flag = value.boolValue()) return *flag ? "true" : "false";
    if (const auto* number = value.doubleValue()) {
        char text[64];
        // to_chars ignores the locale and writes the shortest text that reads back as the same
        // number: 2.0 gives 2 and 0.1 gives 0.1.
        const auto result = std::to_chars(text, text + sizeof text, *number);
        if (result.ec != std::errc()) return std::nullopt;
        return std::string(text, result.ptr);
    }
    try {
        if (const auto* text = value.stringValue()) return JSONEncoder().encode(*text);
        if (const auto* array = value.arrayValue()) {
            std::vector<std::string> strings;
            for (const auto& element : *array) {
                // One element that is not text rejects the whole array rather than shortening it.
                if (!element.stringValue()) return std::nullopt;
                strings.push_back(*element.stringValue());
            }
            return JSONEncoder().encode(strings);
        }
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

std::map<std::string, std::string, std::less<>> SegmentService::stringAttributes(const EventProperties& properties) {
    std::map<std::string, std::string, std::less<>> result;
    for (const auto& [key, value] : properties) {
        if (auto text = stringAttribute(value)) result.emplace(key, std::move(*text));
    }
    return result;
}

std::string SegmentService::userParamsBytes() const {
    return state_->userParams.withLock(
        [](const protobuf_analytics_events::v1::AnalyticsEventUserParams& params) { return params.SerializeAsString(); });
}

std::string SegmentService::deviceParamsBytes() const {
    return state_->deviceParams.withLock(
        [](const protobuf_analytics_events::v1::AnalyticsEventDeviceParams& params) { return params.SerializeAsString(); });
}

std::string SegmentService::statsigMetadataBytes() const {
    return state_->statsigMetadata.withLock(
        [](const protobuf_analytics_events::v1::StatsigMetadataV2& metadata) { return metadata.SerializeAsString(); });
}

nlohmann::json SegmentService::State::json(const EventProperties& properties) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : properties) {
        if (value.isAbsent()) continue;
        try {
            // object[key] inserts a null entry before encode runs, which is why the failure path
            // has to erase the key.
            value.encode(object[key]);
        } catch (...) {
            object.erase(key);  // a value the client cannot represent is left out
        }
    }
    return object;
}

}  // namespace nvk
