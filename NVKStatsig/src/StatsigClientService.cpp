/*
 * Wraps one StatsigClient instance for a scope, beside the global client that StatsigService
 * drives. The factory method builds the options, adds the process-wide URL session and storage
 * provider, starts the client and reports through a callback once the service is usable. Later
 * calls fetch the client from its lock and forward to it, while user updates and cache refreshes
 * turn the client's completion callbacks into awaitable results. The process-wide settings are
 * read only during creation, so they have to be set before the first client is made.
 */
#include "nvk/StatsigClientService.h"

#include "nvk/CheckedContinuation.h"
#include "nvk/StringHelpers.h"
#include "nvk/URLSession.h"

#include <algorithm>
#include <cctype>

namespace nvk {

namespace {

struct ClientConfigurationState {
    OSAllocatedUnfairLock<std::shared_ptr<URLSession>> urlSession;
    OSAllocatedUnfairLock<std::shared_ptr<StatsigServiceStorageProvider>> storageProvider;
};

ClientConfigurationState& clientConfiguration() {
    // Allocated once and not destroyed, so code that runs during process exit can still use the
    // locks.
    static auto* state = new ClientConfigurationState();
    return *state;
}

// Records the two events (client stored, first initialization done); the
// second of them calls onInitialized, once.
class InitializationContext {
public:
    explicit InitializationContext(StatsigClientService::OnInitialized onInitialized)
        : onInitialized_(std::move(onInitialized)) {}

    // The context holds a strong reference to the service from here until the notification, which
    // keeps the service alive while its first initialization is pending.
    void recordService(const std::shared_ptr<StatsigClientService>& service) {
        update([&](State& state) { state.service = service; });
    }
    void recordInitialized() {
        update([](State& state) { state.didInitialize = true; });
    }

private:
    struct State {
        std::shared_ptr<StatsigClientService> service;
        bool didInitialize = false;
        bool didNotify = false;
    };

    template <class Change>
    void update(Change&& change) {
        // Both events pass through here and may come in either order or on different threads. The
        // one that completes the pair sees the flag and the service both set, marks the
        // notification as done and takes the service out. Emptying the state also ends the
        // context's hold on the service; otherwise a client that kept its completion would keep
        // itself alive through the context.
        auto notify = state_.withLock([&](State& state) -> std::shared_ptr<StatsigClientService> {
            change(state);
            if (state.didNotify || !state.didInitialize || !state.service) return nullptr;
            state.didNotify = true;
            return std::exchange(state.service, nullptr);
        });
        // Called after the lock is released, so the callback may take its time or come back into
        // this code without blocking on the state lock.
        if (notify && onInitialized_) onInitialized_(notify);
    }

    StatsigClientService::OnInitialized onInitialized_;
    OSAllocatedUnfairLock<State> state_;
};

bool mentionsCancellation(std::string message) {
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return message.find("cancel") != std::string::npos;
}

// The client SDK key of the build; shared with the global client.
std::string clientSDKKey() { return statsigEnvironment()()->sdkKey; }

}  // namespace

std::string StatsigClientServiceError::errorDescription() const {
    switch (errorCase) {
        case Case::refreshFailed: return "Failed to refresh Statsig client. Error: " + message;
        case Case::updateUserFailed: return "Failed to update Statsig user. Error: " + message;
    }
    // Reached only if the case holds a value outside the enumerators; the bare message is returned
    // then.
    return message;
}

namespace StatsigClientConfiguration {

// Affects clients made afterwards. An existing client keeps the session it was created with.
void useURLSession(std::shared_ptr<URLSession> session) {
    clientConfiguration().urlSession.withLock([&](auto& stored) { stored = std::move(session); });
}

void useStorageProvider(std::shared_ptr<StatsigServiceStorageProvider> provider) {
    clientConfiguration().storageProvider.withLock([&](auto& stored) { stored = std::move(provider); });
}

std::shared_ptr<URLSession> urlSession() { return clientConfiguration().urlSession.value(); }

std::shared_ptr<StatsigServiceStorageProvider> storageProvider() { return clientConfiguration().storageProvider.value(); }

}  // namespace StatsigClientConfiguration

std::shared_ptr<StatsigClientService> StatsigClientService::make(const std::optional<StatsigServiceUser>& serviceUser,
                                                                 const std::optional<std::string>& cacheKey,
                                                                 OnInitialized onInitialized) {
    // Shared because the client's completion can run after this method has returned.
    auto context = std::make_shared<InitializationContext>(std::move(onInitialized));
    auto user = makeStatsigUser(serviceUser);
    auto options = makeClientOptions();
    // The adapter catches what the provider throws, so storage errors are logged instead of
    // reaching the client.
    if (auto provider = StatsigClientConfiguration::storageProvider()) {
        options.storageProvider = std::make_shared<StatsigStorageProviderAdapter>(provider);
    }
    if (auto session = StatsigClientConfiguration::urlSession()) options.urlSession = session;
    if (cacheKey) {
        // The scope and the user ID each go in with their length, a user
        // without an ID as "-": joined with "::" as they came, the scope
        // "a::b" with user "c" and the scope "a" with user "b::c" shared
        // cached values, and so did a user without an ID and one whose ID
        // is "unknown_user". No key of this form is one of that form, so
        // values cached under those are never read.
        options.customCacheKey = [scope = *cacheKey](const std::string& sdkKey, const StatsigUser& forUser) {
            return sdkKey + ":" + lengthPrefixed(scope) + ":" +
                   (forUser.userID ? lengthPrefixed(*forUser.userID) : std::string("-"));
        };
    }
    // The service exists before its client because the completion may run while
    // StatsigClient::make is still executing. Such an early completion is only recorded, and the
    // notification waits for recordService.
    auto service = std::make_shared<StatsigClientService>(Token{});
    auto client = StatsigClient::make(clientSDKKey(), std::move(user), std::move(options), [context](ErrorPtr error) {
        if (error) {
            statsigLog().error("Failed to start Statsig client: " + error->description(),
                               LogEntryOptions{.error = error});
        }
        // Recorded after an error too, so onInitialized means that the first attempt has ended,
        // not that it succeeded.
        context->recordInitialized();
    });
    // The client must be stored before the service is recorded. In the other order onInitialized
    // could receive a service whose client is still null.
    service->client_.withLock([&](auto& stored) { stored = std::move(client); });
    context->recordService(service);
    return service;
}

// Returns a shared copy, so a call on the client runs outside the lock and the client stays alive
// until it ends.
std::shared_ptr<StatsigClient> StatsigClientService::client() const { return client_.value(); }

// Replaces the user of the existing client. The manager's map is untouched, so the client remains
// filed under the key it was created for.
Async<void> StatsigClientService::updateUser(std::optional<StatsigServiceUser> user) {
    auto statsigUser = makeStatsigUser(user);
    auto statsigClient = client();
    // Kept in a named variable and moved into the await, as in StatsigService::updateUser, where
    // the reason is given.
    auto body = [statsigClient, statsigUser](CheckedContinuation<void> continuation) {
        statsigClient->updateUser(statsigUser, [continuation](ErrorPtr error) {
            // A cancelled update counts as success and is recognized only by its text: "Request
            // Cancelled" is lowered to "request cancelled", which contains "cancel". Other errors
            // are thrown to the awaiting caller.
            if (!error || mentionsCancellation(error->description())) {
                continuation.resume();
            } else {
                continuation.resumeThrowing(makeError(StatsigClientServiceError{
                    StatsigClientServiceError::Case::updateUserFailed, error->description()}));
            }
        });
    };
    co_await withCheckedThrowingContinuation<void>(std::move(body));
}

Async<void> StatsigClientService::refreshCache() {
    auto statsigClient = client();
    auto body = [statsigClient](CheckedContinuation<void> continuation) {
        statsigClient->refreshCache([continuation](ErrorPtr error) {
            // Unlike updateUser, a cancelled refresh is reported as a failure like any other
            // error.
            if (error) {
                continuation.resumeThrowing(makeError(
                    StatsigClientServiceError{StatsigClientServiceError::Case::refreshFailed, error->description()}));
            } else {
                continuation.resume();
            }
        });
    };
    co_await withCheckedThrowingContinuation<void>(std::move(body));
}

bool StatsigClientService::checkGate(std::string_view name) const { return client()->checkGate(name); }
// The variants without exposure read a value without logging that the user saw it. A caller that
// shows the experiment or layer later reports that through the two manual exposure methods below.
bool StatsigClientService::checkGateWithoutExposure(std::string_view name) const {
    return client()->checkGateWithExposureLoggingDisabled(name);
}
DynamicConfig StatsigClientService::config(std::string_view name) const { return client()->getConfig(name); }
DynamicConfig StatsigClientService::experiment(std::string_view name) const {
    return client()->getExperiment(name, false);
}
DynamicConfig StatsigClientService::experimentWithoutExposure(std::string_view name) const {
    return client()->getExperimentWithExposureLoggingDisabled(name, false);
}
Layer StatsigClientService::layer(std::string_view name) const { return client()->getLayer(name, false); }
Layer StatsigClientService::layerWithoutExposure(std::string_view name) const {
    return client()->getLayerWithExposureLoggingDisabled(name, false);
}
void StatsigClientService::logExperimentExposure(std::string_view name) const {
    client()->manuallyLogExperimentExposure(name, false);
}
void StatsigClientService::logLayerParameterExposure(const Layer& layer, std::string_view parameterName) const {
    client()->manuallyLogLayerParameterExposure(layer, parameterName);
}
void StatsigClientService::logEvent(std::string_view name, std::optional<StatsigClient::Metadata> metadata) const {
    // No event value is passed; the overload below is the one that carries a number or text.
    client()->logEvent(name, std::nullopt, std::move(metadata));
}
void StatsigClientService::logEvent(std::string_view name, StatsigClient::EventValue value,
                                    std::optional<StatsigClient::Metadata> metadata) const {
    client()->logEvent(name, std::move(value), std::move(metadata));
}
StatsigMetadata StatsigClientService::metadata() const { return client()->metadata(); }

}  // namespace nvk
