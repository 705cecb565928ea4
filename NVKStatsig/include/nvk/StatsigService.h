#pragma once
// The process-wide front of the experimentation service: decides when and
// with which options the library's one global client starts, which user it
// evaluates for and where it keeps its cache, and funnels every
// evaluation, exposure and custom event of the flag layer and of the
// analytics back-end to the library.
//
// Threads: every method may be called from any thread. Reads call the
// library on the caller's thread without any lock of this service. The
// start body, user updates, layer-parameter exposures and events run on the
// serial queue "com.norvik.chat.StatsigService", in the order issued;
// startIfNeeded() waits for the start body (not for the network).
//
// The SDK key and the experimentation host are information-dictionary
// values of the build ("NVKStatsigClientKey", "NVKStatsigHost") and are
// never logged. Without a key the client makes no network call and answers
// defaults (and what the cache holds for nobody: nothing).

#include "nvk/SerialDispatchQueue.h"
#include "nvk/Async.h"
#include "nvk/Container.h"
#include "nvk/Executor.h"
#include "nvk/Factory.h"
#include "nvk/Log.h"
#include "nvk/StatsigClient.h"
#include "nvk/StatsigServiceUser.h"
#include "nvk/URL.h"
#include "nvk/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class URLSession;

// `Log.statsig`: the log "statsig".
const Log& statsigLog();

// The build's experimentation settings and the stores the service uses.
struct StatsigEnvironment {
    static constexpr std::string_view kSDKKeyInfoKey = "NVKStatsigClientKey";
    static constexpr std::string_view kHostInfoKey = "NVKStatsigHost";

    std::string sdkKey;
    // "https://" and the host, no path; none without a host.
    std::optional<URL> apiBase;
    std::shared_ptr<UserDefaults> standardDefaults;
    // "com.norvik.chat.StatsigService": the last experimentation user.
    std::shared_ptr<UserDefaults> serviceDefaults;
    // The stable identifier: the app-group device identifier.
    std::function<std::string()> stableID;
    // Where the clients' timers run (their own executors when empty).
    ExecutorRef clientScheduler{};

    // From the main bundle's information dictionary, the standard suite,
    // the service's suite and the container's "appGroupSharedData".
    static StatsigEnvironment fromMainBundle();
};

// Container key "statsigEnvironment" (singleton): fromMainBundle().
Factory<std::shared_ptr<const StatsigEnvironment>> statsigEnvironment(const Container& container = Container::shared());

// The options of every client of the process: 10 s initialization
// time-out, value updates every 300 s, the device identifier as stable
// identifier, tier "production", the experimentation host as the base of
// both calls, no storage provider or session (the caller sets them).
StatsigOptions makeClientOptions(const StatsigEnvironment& environment);
StatsigOptions makeClientOptions();

// A key-to-bytes store that may throw.
class StatsigServiceStorageProvider {
public:
    virtual ~StatsigServiceStorageProvider() = default;
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& key) = 0;
    virtual void write(const std::vector<std::uint8_t>& bytes, const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

// The library's storage over a service provider: errors are logged and
// never reach the library (a failed read is no data).
class StatsigStorageProviderAdapter final : public StatsigStorageProvider {
public:
    explicit StatsigStorageProviderAdapter(std::shared_ptr<StatsigServiceStorageProvider> storageProvider)
        : storageProvider_(std::move(storageProvider)) {}
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override;
    void write(const std::vector<std::uint8_t>& bytes, const std::string& key) override;
    void remove(const std::string& key) override;
    const std::shared_ptr<StatsigServiceStorageProvider>& storageProvider() const { return storageProvider_; }

private:
    std::shared_ptr<StatsigServiceStorageProvider> storageProvider_;
};

// `StatsigServiceError.updateUserFailed`.
struct StatsigServiceError {
    static constexpr std::string_view errorDomain = "NVKStatsig.StatsigServiceError";
    std::string message;
    std::int64_t errorCode() const { return 0; }
    // Localized: "Failed to update user data. Please try again.\nError: %@".
    std::string errorDescription() const;
};

class StatsigService : public std::enable_shared_from_this<StatsigService> {
public:
    static constexpr std::string_view kPurgeMarkerKey = "statsig_clear_20240920";
    static constexpr std::string_view kCacheKey = StatsigClient::kCacheDefaultsKey;
    static constexpr std::string_view kMigratedCacheKey = StatsigClient::kCacheProviderKey;
    static constexpr std::string_view kDynamicConfigsKey = "dynamic_configs";
    static constexpr std::string_view kPurgedConfigKeys[2] = {"Xxhhbjq3NEImgVIfGzx+Ubl6ebJS1kwRjV/2YlHJ3Zs=",
                                                               "7LXacUIOxheqMpwcwCIc2JZSVNjHLEo2Avbn1i5AQ8w="};
    static constexpr std::string_view kQueueLabel = "com.norvik.chat.StatsigService";

    using Metadata = StatsigClient::Metadata;
    using EventValue = StatsigClient::EventValue;

    // Loads the last user from the environment's service suite.
    explicit StatsigService(std::shared_ptr<const StatsigEnvironment> environment);
    StatsigService();

    // Refused (with an assertion report) once started.
    void useURLSession(std::shared_ptr<URLSession> session);
    void useStorageProvider(std::shared_ptr<StatsigServiceStorageProvider> provider);

    // The purge, then the once-only start (waits for the start body).
    void startIfNeeded();
    bool didStart() const;

    // Records the user, tells analytics and persists it; the client gets
    // it at the next updateUser().
    void setUser(const std::optional<StatsigServiceUser>& user);
    // Hands the recorded user to the client and waits for its answer;
    // throws StatsigServiceError.
    Async<void> updateUser();
    std::optional<StatsigServiceUser> currentServiceUser() const;

    bool checkGate(std::string_view name) const;
    bool checkGateWithoutExposure(std::string_view name) const;
    DynamicConfig config(std::string_view name) const;
    DynamicConfig experiment(std::string_view name) const;
    DynamicConfig experimentWithoutExposure(std::string_view name) const;
    Layer layer(std::string_view name) const;
    Layer layerWithoutExposure(std::string_view name) const;

    // Waits in a queue until the start has completed.
    void logExperimentExposure(std::string name);
    void logLayerParameterExposure(const Layer& layer, std::string parameterName);
    void logEvent(std::string name, std::optional<Metadata> metadata, std::optional<StatsigServiceUser> user);
    void logEvent(std::string name, EventValue value, std::optional<Metadata> metadata,
                  std::optional<StatsigServiceUser> user);

    // Removes two problematic configs from the stored cache once; throws a
    // parse or write error and then leaves the marker unset.
    void purgeProblematicDynamicConfigsIfNeeded();

    const StatsigEnvironment& environment() const { return *environment_; }

    struct State;

private:
    std::shared_ptr<const StatsigEnvironment> environment_;
    std::shared_ptr<State> state_;
};

// The serial queue "com.norvik.chat.StatsigService", made on first use.
SerialDispatchQueue& statsigServiceQueue();

// Container key "statsigService" (singleton).
Factory<std::shared_ptr<StatsigService>> statsigService(const Container& container = Container::shared());

}  // namespace nvk
