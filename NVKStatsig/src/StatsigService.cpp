/*
 * Runs the app's global Statsig client and holds the user it evaluates for. Construction loads the
 * stored user, configuration calls supply the URL session and storage provider, and startIfNeeded
 * then cleans and migrates cached data and initializes the client once. Afterwards setUser changes
 * only the local copies, and updateUser sends the held user to the client. Starting, user updates,
 * events and layer exposures go through one serial queue, while value reads call the client
 * directly. Also here are the build's environment and the client options, which the per-scope
 * clients share.
 */
#include "nvk/StatsigService.h"

#include "nvk/Analytics.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/Bundle.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/DefaultsSuites.h"
#include "nvk/JSONDecoder.h"
#include "nvk/LockedActionQueue.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/SerialExecutor.h"
#include "nvk/URLSession.h"

#include "nvk/JSON.h"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>

namespace nvk {

namespace {

// The value the exposure queue waits for: the library's static interface
// once the start has completed.
struct StatsigStaticInterface {};

// Both forms of the same user. They are replaced together under one lock, so a reader cannot get
// the converted user of one person with the service user of another.
struct UserBundle {
    StatsigUser user;
    std::optional<StatsigServiceUser> serviceUser;
};

// A missing bundle, a missing entry, an entry that is not a string and an empty string all give no
// value, so callers have a single case to handle.
std::optional<std::string> infoDictionaryString(std::string_view key) {
    auto bundle = Bundle::main();
    if (!bundle) return std::nullopt;
    const auto* value = bundle->objectForInfoDictionaryKey(key);
    if (!value || !value->string() || value->string()->empty()) return std::nullopt;
    return *value->string();
}

}  // namespace

const Log& statsigLog() {
    // Allocated once and not destroyed, so logging still works while other static objects are
    // being torn down.
    static const Log* log = new Log("statsig");
    return *log;
}

StatsigEnvironment StatsigEnvironment::fromMainBundle() {
    StatsigEnvironment environment;
    environment.sdkKey = infoDictionaryString(kSDKKeyInfoKey).value_or("");
    // A host name with an optional ":port"; anything that could add a path,
    // user information or a query is ignored (no network then).
    if (auto host = infoDictionaryString(kHostInfoKey);
        host && host->find_first_of("/@?#\\ \t\r\n") == std::string::npos) {
        environment.apiBase = URL::parse("https://" + *host);
    }
    environment.standardDefaults = UserDefaults::standard();
    environment.serviceDefaults = appSuiteDefaults("StatsigService");
    // Stored as a function, so the device ID is looked up when client options are made and not
    // when the environment is built.
    environment.stableID = [] { return appGroupSharedData()()->deviceId().rawValue; };
    return environment;
}

Factory<std::shared_ptr<const StatsigEnvironment>> statsigEnvironment(const Container& container) {
    return Factory<std::shared_ptr<const StatsigEnvironment>>(
               container, "statsigEnvironment",
               [] { return std::make_shared<const StatsigEnvironment>(StatsigEnvironment::fromMainBundle()); })
        .singleton();
}

// The common base for the global client and the per-scope clients. Callers add the URL session and
// storage provider afterwards, because the two kinds of client get these from different places.
StatsigOptions makeClientOptions(const StatsigEnvironment& environment) {
    StatsigOptions options;
    options.initTimeout = Duration::seconds(10);
    options.autoLogCurrentScreen = false;
    options.environmentTier = "production";
    options.enableAutoValueUpdate = true;
    // Values are refreshed every 300 seconds, that is every 5 minutes, while the start waits at
    // most 10 seconds.
    options.autoValueUpdateInterval = Duration::seconds(300);
    if (environment.stableID) options.overrideStableID = environment.stableID();
    options.enableCacheByFile = false;
    options.eventLoggingEnabled = true;
    options.disableDiagnostics = false;
    options.disableHashing = false;
    options.disableCompression = false;
    options.shutdownOnBackground = false;
    // Initialization and event logging use the same base address. It stays unset if the
    // environment found no acceptable host.
    options.initializationAPI = environment.apiBase;
    options.eventLoggingAPI = environment.apiBase;
    options.disableEventNameTrimming = true;
    options.userDefaults = environment.standardDefaults;
    options.scheduler = environment.clientScheduler;
    return options;
}

StatsigOptions makeClientOptions() { return makeClientOptions(*statsigEnvironment()()); }

// The adapter's methods do not let the provider's exceptions through. A failed read looks like a
// missing value, and a failed write or removal is logged and then dropped.
std::optional<std::vector<std::uint8_t>> StatsigStorageProviderAdapter::read(const std::string& key) {
    try {
        return storageProvider_->read(key);
    } catch (...) {
        statsigLog().error("Error reading '" + key + "' in storage provider",
                           LogEntryOptions{.error = toError(std::current_exception())});
        return std::nullopt;
    }
}

void StatsigStorageProviderAdapter::write(const std::vector<std::uint8_t>& bytes, const std::string& key) {
    try {
        storageProvider_->write(bytes, key);
    } catch (...) {
        statsigLog().error("Error writing " + std::to_string(bytes.size()) + " bytes for '" + key +
                               "' in storage provider",
                           LogEntryOptions{.error = toError(std::current_exception())});
    }
}

void StatsigStorageProviderAdapter::remove(const std::string& key) {
    try {
        storageProvider_->remove(key);
    } catch (...) {
        statsigLog().error("Error removing '" + key + "' in storage provider",
                           LogEntryOptions{.error = toError(std::current_exception())});
    }
}

std::string StatsigServiceError::errorDescription() const {
    return CustomLocalizedStringKey::interpolated("Failed to update user data. Please try again.\nError: ", message)
        .localizedString();
}

// Being serial, the queue runs work in the order it was submitted: an event queued after the start
// block runs after the initialize call, though not necessarily after initialization has completed.
SerialDispatchQueue& statsigServiceQueue() {
    static auto* queue = new SerialDispatchQueue(std::string(StatsigService::kQueueLabel));
    return *queue;
}

// Held by shared pointer so that the client's completion can watch it weakly. Each field has its
// own lock, so reading several of them is not one atomic step. Nothing resets didStart once it is
// true.
struct StatsigService::State {
    OSAllocatedUnfairLock<UserBundle> userBundle;
    OSAllocatedUnfairLock<std::shared_ptr<StatsigServiceStorageProvider>> storageProvider;
    OSAllocatedUnfairLock<std::shared_ptr<URLSession>> urlSession;
    OSAllocatedUnfairLock<bool> didStart{false};
    LockedActionQueue<StatsigStaticInterface> manualExperimentExposureQueue;
};

StatsigService::StatsigService() : StatsigService(statsigEnvironment()()) {}

StatsigService::StatsigService(std::shared_ptr<const StatsigEnvironment> environment)
    : environment_(std::move(environment)), state_(std::make_shared<State>()) {
    // The persisted user is loaded right away, so a start that comes before any setUser call
    // evaluates for the last stored user.
    auto loaded = loadStoredServiceUser(environment_->serviceDefaults);
    state_->userBundle.withLock([&](UserBundle& bundle) {
        bundle.user = makeStatsigUser(loaded);
        bundle.serviceUser = std::move(loaded);
    });
}

void StatsigService::useURLSession(std::shared_ptr<URLSession> session) {
    // The start copies the session once, so a later change would have no effect; it is reported
    // and ignored. The same holds for the storage provider.
    if (state_->didStart.value()) {
        statsigLog().assertionFailure("URL session should be configured before the service is started", {},
                                      NVK_LOG_SITE("useURLSession(_:)"));
        return;
    }
    state_->urlSession.withLock([&](auto& stored) { stored = std::move(session); });
}

void StatsigService::useStorageProvider(std::shared_ptr<StatsigServiceStorageProvider> provider) {
    if (state_->didStart.value()) {
        statsigLog().assertionFailure("Storage provider should be configured before the service is started", {},
                                      NVK_LOG_SITE("useStorageProvider(_:)"));
        return;
    }
    state_->storageProvider.withLock([&](auto& stored) { stored = std::move(provider); });
}

bool StatsigService::didStart() const { return state_->didStart.value(); }

void StatsigService::startIfNeeded() {
    // The purge comes before initialization so that the client does not load the configs being
    // removed. A failure is only logged, because a stale cache should not prevent the start.
    try {
        purgeProblematicDynamicConfigsIfNeeded();
    } catch (...) {
        statsigLog().error("Error purging configs from Statsig cache",
                           LogEntryOptions{.error = toError(std::current_exception())},
                           NVK_LOG_SITE("startIfNeeded()"));
    }
    // The exchange sets the flag and returns its old value in one step, so among concurrent
    // callers exactly one gets false and goes on. The others return at once, possibly before that
    // start has finished.
    if (state_->didStart.withLock([](bool& started) { return std::exchange(started, true); })) return;

    const auto bundle = state_->userBundle.value();
    const auto session = state_->urlSession.value();
    const auto provider = state_->storageProvider.value();
    if (!session) {
        statsigLog().assertionFailure("URL session must be set before Statsig is initialized", {},
                                      NVK_LOG_SITE("startIfNeeded()"));
    }
    std::weak_ptr<State> weakState = state_;
    auto environment = environment_;
    // The call blocks until the block has run, which is why the locals can be captured by
    // reference. The completion below may run later and therefore captures the weak pointer by
    // value.
    statsigServiceQueue().sync([&bundle, &session, &provider, &weakState, &environment] {
        auto options = makeClientOptions(*environment);
        if (provider) {
            options.storageProvider = std::make_shared<StatsigStorageProviderAdapter>(provider);
            const auto& defaults = environment->standardDefaults;
            auto stored = defaults ? defaults->object(kCacheKey) : std::nullopt;
            // Data is migrated only when a provider is set and the old defaults entry still holds
            // bytes. Removing that entry after a successful write is what keeps the migration from
            // running again.
            if (const auto* bytes = stored ? stored->data() : nullptr) {
                statsigLog().info("Performing 1 time migration of " + std::to_string(bytes->size()) +
                                  " bytes of Statsig data from UserDefaults to StorageProvider");
                try {
                    // Written to the provider directly and not through the adapter, which would
                    // swallow the exception. The old entry is removed only after the write, so a
                    // failed write loses nothing.
                    provider->write(*bytes, std::string(kMigratedCacheKey));
                    defaults->removeObject(kCacheKey);
                } catch (...) {
                    statsigLog().error("Failed to migrate Statsig data from UserDefaults to StorageProvider",
                                       LogEntryOptions{.error = toError(std::current_exception())});
                    // After a failed migration this run goes without the provider and leaves the
                    // data in the defaults, which the options also name. The next start tries
                    // again.
                    options.storageProvider = nullptr;
                }
            }
        }
        if (session) options.urlSession = session;
        Statsig::initialize(environment->sdkKey, bundle.user, std::move(options), [weakState](ErrorPtr error) {
            if (error) {
                statsigLog().error("Failed to start Statsig SDK: " + error->description(),
                                   LogEntryOptions{.error = error});
            }
            // The service may be gone by the time initialization completes; there is then no queue
            // to release and no metadata is passed on.
            auto state = weakState.lock();
            if (!state) return;
            // Done after a failed start as well, so waiting experiment exposures are released in
            // either case.
            state->manualExperimentExposureQueue.configure(StatsigStaticInterface{});
            auto metadata = Statsig::metadata();
            Analytics::updateStatsigMetadata(metadata ? std::make_shared<const StatsigMetadata>(*metadata) : nullptr);
        });
    });
}

void StatsigService::purgeProblematicDynamicConfigsIfNeeded() {
    const auto& defaults = environment_->standardDefaults;
    // The marker makes this a one-time job. It is checked before the cache is read, so later
    // starts pay only for one flag lookup.
    if (!defaults || defaults->boolForKey(kPurgeMarkerKey)) return;
    auto stored = defaults->object(kCacheKey);
    // The pointer refers to data inside the local value above, which has to stay in scope until
    // parsing is done.
    const auto* bytes = stored ? stored->data() : nullptr;
    // Without cached bytes the method returns before setting the marker, so the check is repeated
    // on the next call. The same applies if the cache is not a JSON object.
    if (!bytes) return;
    auto top = JSONDecoder::parse({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    if (!top.is_object()) return;
    bool changed = false;
    // The cache maps a key per user to an entry, and each entry may hold an object of dynamic
    // configs. Entries of another shape are passed over, and the listed configs are erased for
    // every cached user, not just the current one.
    for (auto& [userKey, entry] : top.items()) {
        if (!entry.is_object()) continue;
        auto configs = entry.find(kDynamicConfigsKey);
        if (configs == entry.end() || !configs->is_object()) continue;
        for (auto purged : kPurgedConfigKeys) {
            if (configs->erase(std::string(purged)) > 0) changed = true;
        }
    }
    // The cache is written back only if something was erased. The marker below is set either way,
    // since a cache without the listed configs needs no second look.
    if (changed) {
        const auto text = top.dump();
        statsigLog().info("Removing cached values as part of statsig_clear_20240920");
        defaults->set(PropertyList(PropertyList::Data(text.begin(), text.end())), kCacheKey);
    }
    defaults->set(PropertyList(true), kPurgeMarkerKey);
}

// Updates the held user, the analytics copy and the stored copy, but does not contact the client.
// Before the start this is enough, because startIfNeeded reads the held user; afterwards
// updateUser has to follow for the client to evaluate for the new person. Passing no user removes
// the stored one.
void StatsigService::setUser(const std::optional<StatsigServiceUser>& user) {
    auto statsigUser = makeStatsigUser(user);
    state_->userBundle.withLock([&](UserBundle& bundle) {
        bundle.user = statsigUser;
        bundle.serviceUser = user;
    });
    Analytics::updateStatsigUser(std::make_shared<const StatsigUser>(statsigUser));
    if (user) {
        storeServiceUser(*user, environment_->serviceDefaults);
    } else {
        removeStoredServiceUser(environment_->serviceDefaults);
    }
}

Async<void> StatsigService::updateUser() {
    // The user is copied here, so a setUser call made while the update is waiting in the queue
    // does not change what is sent.
    auto user = state_->userBundle.value().user;
    // Named before the await: GCC 12 destroys a capturing lambda written
    // inside a co_await expression twice.
    auto body = [user](CheckedContinuation<void> continuation) {
        statsigServiceQueue().async([user, continuation] {
            Statsig::updateUser(user, [continuation](ErrorPtr error) {
                // Both branches resume the continuation, without which the caller would wait
                // forever. Here a cancelled update is thrown like any other error, unlike in
                // StatsigClientService::updateUser.
                if (error) {
                    continuation.resumeThrowing(makeError(StatsigServiceError{error->description()}));
                } else {
                    continuation.resume();
                }
            });
        });
    };
    co_await withCheckedThrowingContinuation<void>(std::move(body));
}

std::optional<StatsigServiceUser> StatsigService::currentServiceUser() const {
    return state_->userBundle.withLock([](const UserBundle& bundle) { return bundle.serviceUser; });
}

// The reads run on the caller's thread and skip the serial queue, because their result has to be
// returned at once.
bool StatsigService::checkGate(std::string_view name) const { return Statsig::checkGate(name); }
bool StatsigService::checkGateWithoutExposure(std::string_view name) const {
    return Statsig::checkGateWithExposureLoggingDisabled(name);
}
DynamicConfig StatsigService::config(std::string_view name) const { return Statsig::getConfig(name); }
DynamicConfig StatsigService::experiment(std::string_view name) const { return Statsig::getExperiment(name, false); }
DynamicConfig StatsigService::experimentWithoutExposure(std::string_view name) const {
    return Statsig::getExperimentWithExposureLoggingDisabled(name, false);
}
Layer StatsigService::layer(std::string_view name) const { return Statsig::getLayer(name, false); }
Layer StatsigService::layerWithoutExposure(std::string_view name) const {
    return Statsig::getLayerWithExposureLoggingDisabled(name, false);
}

void StatsigService::logExperimentExposure(std::string name) {
    // Held back until the start has completed and configure has been called, so an exposure logged
    // early is kept for later. The name is moved into the action because the action may outlive
    // this call.
    state_->manualExperimentExposureQueue.perform(
        [name = std::move(name)](const StatsigStaticInterface&) { Statsig::manuallyLogExperimentExposure(name, false); });
}

void StatsigService::logLayerParameterExposure(const Layer& layer, std::string parameterName) {
    // Layer exposures wait only for their turn in the serial queue, not for the start to complete.
    // The layer is copied so that it stays valid until then.
    statsigServiceQueue().async([layer, parameterName = std::move(parameterName)] {
        Statsig::manuallyLogLayerParameterExposure(layer, parameterName);
    });
}

void StatsigService::logEvent(std::string name, std::optional<Metadata> metadata,
                              std::optional<StatsigServiceUser> user) {
    std::optional<StatsigUser> eventUser;
    // The test is needed because makeStatsigUser returns a user even for none, which would attach
    // one without an identity to the event. The conversion happens in the calling thread, so the
    // event carries the user as of the call.
    if (user) eventUser = makeStatsigUser(user);
    statsigServiceQueue().async([name = std::move(name), metadata = std::move(metadata),
                                    eventUser = std::move(eventUser)] {
        Statsig::logEvent(name, std::nullopt, metadata, eventUser);
    });
}

void StatsigService::logEvent(std::string name, EventValue value, std::optional<Metadata> metadata,
                              std::optional<StatsigServiceUser> user) {
    std::optional<StatsigUser> eventUser;
    if (user) eventUser = makeStatsigUser(user);
    statsigServiceQueue().async([name = std::move(name), value = std::move(value), metadata = std::move(metadata),
                                    eventUser = std::move(eventUser)] {
        Statsig::logEvent(name, value, metadata, eventUser);
    });
}

Factory<std::shared_ptr<StatsigService>> statsigService(const Container& container) {
    // A singleton, since the service drives the one static client and its didStart flag guards
    // initialization only within a single instance.
    return Factory<std::shared_ptr<StatsigService>>(container, "statsigService",
                                                    [] { return std::make_shared<StatsigService>(); })
        .singleton();
}

}  // namespace nvk
