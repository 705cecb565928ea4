/*
 * Turns facade calls into records for the Datadog client and keeps the process state that goes
 * with them. setUpLogging creates the client instance and its logs feature; each DatadogLogger
 * then holds one client logger of that instance. A log call runs makeAttributes, which merges
 * caller, process and user values, then encoded, which makes JSON of them, then the client logger.
 * Gate and parameter evaluations first update the tracked maps, so their own record already shows
 * the new value. Locks in SinkState are held only to copy, set or swap a value, never while
 * logging.
 */
#include "nvk/DatadogLogger.h"

#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/BuildInfo.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogFeatureFlags.h"
#include "nvk/DatadogLogs.h"
#include "nvk/ForegroundIntervalID.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Sink.h"
#include "nvk/Task.h"

#include "nvk/JSON.h"

#include <random>

namespace nvk {

namespace {

using TrackedFlags = std::map<std::string, std::map<std::string, bool>>;
using TrackedExperiments = std::map<std::string, LogAttributeValue>;

// Process-wide state, one lock per value; never destroyed, since sinks may
// log during static teardown.
struct SinkState {
    // Empty until a state is observed or set; makeAttributes then leaves out "ios_app_state".
    OSAllocatedUnfairLock<std::optional<ApplicationState>> applicationState{std::nullopt};
    OSAllocatedUnfairLock<bool> featureFlagTracking{false};
    OSAllocatedUnfairLock<bool> experimentTracking{false};
    // Keyed by shortened service id, then shortened gate name; a later evaluation replaces the
    // earlier value.
    OSAllocatedUnfairLock<TrackedFlags> trackedFeatureFlags{TrackedFlags{}};
    OSAllocatedUnfairLock<TrackedExperiments> trackedExperiments{TrackedExperiments{}};
    OSAllocatedUnfairLock<AnyCancellable> applicationStateSubscription{AnyCancellable{}};
};

SinkState& state() {
    static auto* shared = new SinkState;
    return *shared;
}

// The source is looked up once and kept, while its current value is read anew for each record. The
// pointer is never freed, so late records can still use it.
const std::shared_ptr<ForegroundIntervalID>& foregroundIntervalSource() {
    static const auto* source = new std::shared_ptr<ForegroundIntervalID>(foregroundIntervalID()());
    return *source;
}

const Log& datadogLog() {
    static const auto* log = new Log("datadog");
    return *log;
}

// A missing key, a value that is not a string and an empty string all come back as nullopt, so
// callers handle a single case.
std::optional<std::string> infoString(std::string_view key) {
    const auto* value = Bundle::main()->objectForInfoDictionaryKey(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    return *value->string();
}

DatadogLogLevel clientLevel(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return DatadogLogLevel::debug;
    case LogLevel::info: return DatadogLogLevel::info;
    case LogLevel::notice: return DatadogLogLevel::notice;
    case LogLevel::warn: return DatadogLogLevel::warn;
    case LogLevel::error: return DatadogLogLevel::error;
    case LogLevel::critical: return DatadogLogLevel::critical;
    }
    // Reached only by a value outside the enumeration, for example one made by a cast; it is sent
    // as info instead of being lost.
    return DatadogLogLevel::info;
}

nlohmann::json encoded(const LogAttributes& attributes) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : attributes) {
        if (value.isAbsent()) continue;
        try {
            // object[key] creates the entry before encode fills it, so a throw leaves a null or
            // partial value behind, which the handler must erase. One bad attribute thus costs
            // only itself, not the record.
            value.encode(object[key]);
        } catch (...) {
            object.erase(key);  // a value that cannot encode is left out
        }
    }
    return object;
}

std::string assertionText(const std::string& message, const SourceLocation& location) {
    return "Assertion Failure (" + location.file + ":" + std::to_string(location.line) + " " + location.function +
           ") " + message;
}

}  // namespace

const std::vector<std::string>& DatadogLogger::gateNamePrefixes() {
    // The order matters because removingPrefixes goes through the list once. Were "quorrel" ahead
    // of "quorrel-ios", "quorrel-ios-x" would become "-ios-x" and end as "ios-x" instead of "x".
    static const std::vector<std::string> prefixes = {"quorrel-ios", "quorrel_ios", "quorrel", "ios", "-", "_"};
    return prefixes;
}

const std::map<std::string, std::string, std::less<>>& DatadogLogger::featureFlagServiceIDs() {
    static const std::map<std::string, std::string, std::less<>> ids = {
        {"AccountFeatureFlags", "account"}, {"StatsigFeatureFlags", "statsig"}, {"LocalFeatureFlags", "local"}};
    return ids;
}

// The client instance is looked up here by instanceName(), so a logger is tied to the instance it
// gets at construction.
DatadogLogger::DatadogLogger(std::string_view name) : name_(name) {
    DatadogLogsLogger::Configuration configuration;
    configuration.name = name_;
    configuration.networkInfoEnabled = true;
    configuration.bundleWithTraceEnabled = true;
    configuration.bundleWithRumEnabled = true;
    // A percentage: the client logger itself drops nothing by chance. Sampling happens in the
    // event mapper of setUpLogging.
    configuration.remoteSampleRate = 100;
    configuration.remoteLogThreshold = DatadogLogLevel::info;
    logger_ = DatadogLogsLogger::create(configuration, DatadogCore::instance(instanceName()));
}

const std::string& DatadogLogger::instanceName() {
    // Decided once per process. The same name keys the client instance and its storage directory,
    // so the two applications keep their records apart.
    static const std::string name = BuildInfo::application() == BuildInfo::Application::kavel ? "com.norvik.kavel" : "com.norvik.chat";
    return name;
}

URL DatadogLogger::customEndpoint() {
    auto host = infoString(kAPIHostKey).value_or("api.norvik.example");
    // The host comes from the information dictionary and may not form a valid URL; in that case
    // the fixed default below is used, so the function always has a URL to return.
    if (auto url = URL::parse("https://" + host + "/ces/v1/telemetry/intake")) return *url;
    return *URL::parse("https://api.norvik.example/ces/v1/telemetry/intake");
}

namespace {

// Records are stamped with the device clock.
class DeviceTimeServerDateProvider final : public DatadogServerDateProvider {
public:
    // Calls back at once with an offset of zero and never again, so no time server is contacted.
    void synchronize(std::function<void(double)> update) override { update(0.0); }
};

}  // namespace

bool DatadogLogger::shouldEnable() {
    return !datadogDisabledFlag().isEnabled(NVK_LOG_SITE("shouldEnable"));
}

// The steps build on each other: initialize registers the instance, which is then fetched by name,
// given its logs feature and only then its global attributes. Both gates are read before the
// feature is enabled, as the mapper and the endpoint are part of its configuration.
void DatadogLogger::setUpLogging(const LogAttributes& globalAttributes, std::function<int()> draw) {
    const bool browser = BuildInfo::application() == BuildInfo::Application::kavel;
    DatadogConfiguration configuration;
    // With no token configured the set-up still runs through, with an empty string as the token.
    configuration.clientToken = infoString(browser ? kBrowserClientTokenKey : kChatClientTokenKey).value_or("");
    configuration.env = "release";
    configuration.site = DatadogSite::us1;
    configuration.batchSize = DatadogBatchSize::medium;
    configuration.uploadFrequency = DatadogUploadFrequency::average;
    configuration.batchProcessingLevel = DatadogBatchProcessingLevel::medium;
    configuration.backgroundTasksEnabled = false;
    configuration.serverDateProvider = std::make_shared<DeviceTimeServerDateProvider>();
    configuration.storageDirectory =
        std::filesystem::path(appApplicationSupportDirectory().path()) / "com.datadoghq" / instanceName();
    // The configuration is moved from here, so any further setting must be made above this line.
    DatadogCore::initialize(std::move(configuration), DatadogTrackingConsent::granted, instanceName());
    const auto core = DatadogCore::instance(instanceName());

    DatadogLogsConfiguration logs;
    if (heavyTrafficLogSamplingFlag().isEnabled(NVK_LOG_SITE("setUpLogging(with:)"))) {
        int value = 0;
        if (draw) {
            value = draw();
        } else {
            std::random_device source;
            value = std::uniform_int_distribution<int>(0, 4)(source);
        }
        // The draw is made once per set-up, not per record, so a process sends all its records or
        // none. Of the values 0 to 4 only 0 keeps them: one process in five, or 20 percent. A draw
        // passed in by a test must return 0 to keep records.
        const bool keep = value == 0;
        // keep is captured by value because the mapper outlives this function. Returning nullopt
        // drops the event.
        logs.eventMapper = [keep](DatadogLogEvent event) {
            return keep ? std::optional<DatadogLogEvent>(std::move(event)) : std::nullopt;
        };
    }
    if (useDatadogCustomEndpointFlag().isEnabled(NVK_LOG_SITE("setUpLogging(with:)"))) {
        logs.customEndpoint = customEndpoint();
    }
    DatadogLogsFeature::enable(std::move(logs), core);
    setGlobalAttributes(globalAttributes);
    // Not awaited: the observer is a main-thread object.
    Task<void>(TaskOptions{.executor = MainExecutor::shared()}, []() -> Async<void> {
        observeApplicationState();
        co_return;
    });
}

void DatadogLogger::setGlobalAttributes(const LogAttributes& attributes) {
    const auto core = DatadogCore::instance(instanceName());
    // Kept in a named variable because items() refers to the object it is called on; iterating
    // over a temporary would read freed memory. Keys added by an earlier call and missing from
    // this one are not removed.
    const auto values = encoded(attributes);
    for (const auto& [key, value] : values.items()) DatadogLogsFeature::addAttribute(key, value, core);
}

void DatadogLogger::setUserIdentity(const std::optional<LogUserIdentity>& identity, const LogAttributes& attributes) {
    auto extra = encoded(attributes);
    // Written after the caller's attributes, so the identity's account id replaces an "account_id"
    // among them.
    if (identity && identity->accountID) extra["account_id"] = *identity->accountID;
    DatadogUserInfo info;
    if (identity && identity->id) {
        info.id = identity->id;
    } else {
        // Without an identity, or with one that has no id, records are tied to the device id
        // instead, so the user id is filled in either way.
        info.id = AppGroupSharedData::shared()->deviceId().rawValue;
    }
    info.extraInfo = std::move(extra);  // no name, no e-mail
    DatadogCore::setUserInfo(std::move(info), DatadogCore::instance(instanceName()));
}

void DatadogLogger::logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& serviceID,
                                             const std::optional<LogUserIdentity>& identity,
                                             const std::optional<LogAttributes>& userAttributes,
                                             const SourceLocation& sourceLocation) {
    // Tracking comes before makeAttributes so that this record already lists the gate's new value.
    // The switch is read under its own lock and released first, because trackFeatureFlag may log
    // about an unknown service id.
    if (state().featureFlagTracking.withLock([](bool& on) { return on; })) trackFeatureFlag(serviceID, gateName, value);
    const LogAttributes caller = {{"service_id", serviceID}};
    auto attributes = makeAttributes(caller, sourceLocation, nullptr, LogLevel::debug, identity, userAttributes);
    // Goes straight to the client logger rather than through log(), since the attributes are
    // already built and would otherwise be built twice. The message keeps the full gate name, as
    // in "ios_x: true"; only the tracked map uses the short form.
    featureFlagLogger()->logger_->log(DatadogLogLevel::debug, gateName + ": " + (value ? "true" : "false"), nullptr,
                                      encoded(attributes));
}

void DatadogLogger::logParameterEvaluation(const std::string& layerName, const std::string& parameterName,
                                           const LogAttributeValue& value,
                                           const std::optional<LogUserIdentity>& identity,
                                           const std::optional<LogAttributes>& userAttributes,
                                           const SourceLocation& sourceLocation) {
    // Layer "home" and parameter "limit" give the key "home.limit", used both for tracking and,
    // unshortened, in the message.
    const std::string key = layerName + "." + parameterName;
    if (state().experimentTracking.withLock([](bool& on) { return on; })) trackExperimentParameter(key, value);
    auto attributes = makeAttributes(std::nullopt, sourceLocation, nullptr, LogLevel::debug, identity, userAttributes);
    featureFlagLogger()->logger_->log(DatadogLogLevel::debug, key + ": " + value.description(), nullptr,
                                      encoded(attributes));
}

void DatadogLogger::log(LogLevel level, const std::string& message, const ErrorPtr& error,
                        const std::optional<LogUserIdentity>& userIdentity,
                        const std::optional<LogAttributes>& userAttributes,
                        const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) {
    // The facade's own level goes to makeAttributes, where it decides whether the source location
    // is added; the client gets the translated one.
    auto built = makeAttributes(attributes, sourceLocation, error, level, userIdentity, userAttributes);
    logger_->log(clientLevel(level), message, error, encoded(built));
}

void DatadogLogger::reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                           const std::optional<LogUserIdentity>& userIdentityOverride,
                                           const std::optional<LogAttributes>& additionalUserAttributes,
                                           const std::optional<LogAttributes>& attributes,
                                           const SourceLocation& sourceLocation) {
    // The attributes are built at error level, which is enough to include the source location,
    // while the record itself goes out as critical.
    auto built = makeAttributes(attributes, sourceLocation, error, LogLevel::error, userIdentityOverride,
                                additionalUserAttributes);
    logger_->log(DatadogLogLevel::critical, assertionText(message, sourceLocation), error, encoded(built));
}

// Starts from the caller's attributes and writes the process values over them, so a caller cannot
// replace the application state, the interval or, when tracking is on, the gates and experiments.
// User keys are added last.
LogAttributes DatadogLogger::makeAttributes(const std::optional<LogAttributes>& attributes,
                                            const SourceLocation& sourceLocation, const ErrorPtr& error,
                                            LogLevel level, const std::optional<LogUserIdentity>& identity,
                                            const std::optional<LogAttributes>& userAttributes) {
    LogAttributes result = attributes.value_or(LogAttributes{});
    const auto current = state().applicationState.withLock([](auto& value) { return value; });
    if (current) {
        result["ios_app_state"] = std::string(applicationStateText(*current));
    } else {
        // With no known state, a value the caller supplied under this key is removed too, so the
        // key appears only when the sink itself knows the state.
        result.erase("ios_app_state");
    }
    result["ios.foreground_interval_id"] = foregroundIntervalSource()->currentValue();
    if (state().featureFlagTracking.withLock([](bool& on) { return on; })) {
        // The map is copied under the lock and turned into attributes outside it, so threads
        // recording a gate wait only for the copy. With tracking on but nothing tracked yet, the
        // record carries an empty object.
        const auto flags = state().trackedFeatureFlags.withLock([](TrackedFlags& map) { return map; });
        LogAttributes nested;
        for (const auto& [service, gates] : flags) {
            LogAttributes inner;
            for (const auto& [gate, value] : gates) inner.emplace(gate, value);
            nested.emplace(service, LogAttributeValue(inner));
        }
        result["ios.feature_flags"] = LogAttributeValue(nested);
    }
    if (state().experimentTracking.withLock([](bool& on) { return on; })) {
        const auto experiments = state().trackedExperiments.withLock([](TrackedExperiments& map) { return map; });
        LogAttributes nested(experiments.begin(), experiments.end());
        result["ios.experiments"] = LogAttributeValue(nested);
    }
    if (error) {
        result["ios.error.domain"] = error->domain();
        result["ios.error.code"] = error->code();
    }
    // Compares the numeric order of the levels, so new levels must keep their severity order.
    // Debug, info and notice records carry no source location, which also holds for gate and
    // parameter evaluations.
    if (static_cast<int>(level) >= static_cast<int>(LogLevel::warn)) {
        result["ios.source.file"] = sourceLocation.file;
        result["ios.source.line"] = sourceLocation.line;
        result["ios.source.function"] = sourceLocation.function;
    }
    addUserAttributes(result, identity, userAttributes);
    return result;
}

// The identity has the last word on the two id keys. If the user attributes hold id "a", an
// identity with id "b" gives "usr.id" "b", an identity without an id removes the key, and no
// identity at all leaves "a" in place.
void DatadogLogger::addUserAttributes(LogAttributes& attributes, const std::optional<LogUserIdentity>& identity,
                                      const std::optional<LogAttributes>& userAttributes) {
    if (userAttributes) {
        for (const auto& [key, value] : *userAttributes) attributes["usr." + key] = value;
    }
    if (!identity) return;
    if (identity->id) {
        attributes["usr.id"] = *identity->id;
    } else {
        attributes.erase("usr.id");
    }
    if (identity->accountID) {
        attributes["usr.account_id"] = *identity->accountID;
    } else {
        attributes.erase("usr.account_id");
    }
}

// Gates evaluated through logFeatureGateEvaluation before this call are not added to the map
// afterwards; only later evaluations appear.
void DatadogLogger::enableFeatureFlagTracking() {
    state().featureFlagTracking.withLock([](bool& on) { on = true; });
}

void DatadogLogger::enableExperimentTracking() {
    state().experimentTracking.withLock([](bool& on) { on = true; });
}

void DatadogLogger::trackFeatureFlag(const std::string& serviceID, const std::string& gateName, bool value) {
    // Shortened before any lock: an unknown id is reported through the log,
    // which reaches this sink again.
    const auto service = sanitizedFeatureFlagServiceID(serviceID);
    const auto gate = removingPrefixes(gateName);
    // Both map levels are created on first use. This method does not look at the tracking switch:
    // that is left to logFeatureGateEvaluation.
    state().trackedFeatureFlags.withLock([&](TrackedFlags& map) { map[service][gate] = value; });
}

void DatadogLogger::trackExperimentParameter(const std::string& key, const LogAttributeValue& value) {
    // Only the start of the joined key is shortened: "ios_home.ios_limit" becomes
    // "home.ios_limit".
    const auto shortKey = removingPrefixes(key);
    state().trackedExperiments.withLock([&](TrackedExperiments& map) { map[shortKey] = value; });
}

std::string DatadogLogger::sanitizedFeatureFlagServiceID(const std::string& serviceID) {
    const auto& ids = featureFlagServiceIDs();
    if (const auto found = ids.find(serviceID); found != ids.end()) return found->second;
    // The report goes through the facade and can come back into this sink, so the caller must hold
    // no SinkState lock. The id is then used unshortened, so the gate is still tracked.
    datadogLog().assertionFailureAsError("Unknown feature flag service ID " + serviceID);
    return serviceID;
}

std::string DatadogLogger::removingPrefixes(std::string_view text) {
    // Each prefix is tried once, in list order, on what the earlier ones left.
    // "ios_heavy_traffic_log_sampling" loses "ios", then "_", and gives
    // "heavy_traffic_log_sampling". A text that is just "ios" ends up empty.
    for (const auto& prefix : gateNamePrefixes()) {
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    }
    return std::string(text);
}

void DatadogLogger::observeApplicationState() {
    observeApplicationState(ApplicationStateObserverProviding().applicationStateObserver());
}

void DatadogLogger::observeApplicationState(const std::shared_ptr<ApplicationStateObserver>& observer) {
    // Without an observer nothing changes: an existing subscription goes on and the last state
    // stays.
    if (!observer) return;
    // Subscribed before the lock is taken, since the callback itself takes the lock of the
    // application state. After the swap this local holds the older subscription, which ends when
    // the function returns.
    auto subscription = sink(observer->statePublisher(), [](ApplicationState value) { setApplicationState(value); });
    // The older subscription is cancelled outside the box's lock.
    state().applicationStateSubscription.withLock([&](AnyCancellable& held) { std::swap(held, subscription); });
}

// Passing nullopt forgets the state, and later records then go without "ios_app_state".
void DatadogLogger::setApplicationState(std::optional<ApplicationState> value) {
    state().applicationState.withLock([&](auto& held) { held = value; });
}

std::string_view DatadogLogger::applicationStateText(const ApplicationState& value) {
    switch (value.kind()) {
    case ApplicationState::Kind::active: return "active";
    // Becoming active is not a kind of its own but a flag on inactive, so it is checked only here.
    case ApplicationState::Kind::inactive: return value.isBecomingActive() ? "becoming_active" : "inactive";
    case ApplicationState::Kind::background: return "background";
    case ApplicationState::Kind::unknown: return "unknown";
    }
    // Covers a kind outside the enumeration, so the text is never empty.
    return "unknown";
}

const std::shared_ptr<DatadogLogger>& DatadogLogger::featureFlagLogger() {
    // Created by the first evaluation that is logged and kept for the life of the process, so it
    // can still be used during static teardown.
    static const auto* logger = new std::shared_ptr<DatadogLogger>(std::make_shared<DatadogLogger>("feature-flags"));
    return *logger;
}

// The locks are taken one after another, not together, so a record built on another thread
// meanwhile may mix old and cleared values.
void DatadogLogger::resetForTesting() {
    auto& s = state();
    s.applicationState.withLock([](auto& value) { value.reset(); });
    s.featureFlagTracking.withLock([](bool& on) { on = false; });
    s.experimentTracking.withLock([](bool& on) { on = false; });
    s.trackedFeatureFlags.withLock([](TrackedFlags& map) { map.clear(); });
    s.trackedExperiments.withLock([](TrackedExperiments& map) { map.clear(); });
}

}  // namespace nvk
