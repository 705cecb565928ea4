#pragma once
// The experimentation client: evaluates feature gates, dynamic configs,
// experiments and layers for one user from values the service computed,
// logs exposures and custom events, and keeps the values of recent users
// in a cache.
//
// Reads never wait: before the service's first answer they come from the
// cache for the user (loaded synchronously when the client is made) or are
// defaults (false, empty configs). The initialize call runs off the
// caller's thread; its completion runs once, on the scheduler, when the
// answer arrives, when it fails, or when the time-out passes first (a late
// answer still replaces the values). With an empty SDK key or no API base
// nothing goes to the network and the completion reports it.
//
// Exposures and events are queued in memory (the caller only appends) and
// sent in batches to "/v1/rgstr", one request at a time, in order. The
// queue holds at most eventQueueCapacity events; beyond that new events
// are dropped and counted (eventStatistics). A batch that fails is dropped,
// never sent again; after a failure the service gets no request until the
// back-off (or its Retry-After) has passed. The answer to an event request
// is read and dropped, and no request outlives requestDeadline.
// Private attributes of the user go only into the initialize request.
//
// The wire format and the cache shape are written down in
// docs/architecture.md. Every method may be called from any thread.

#include "nvk/Error.h"
#include "nvk/StatsigOptions.h"
#include "nvk/StatsigUser.h"
#include "nvk/StatsigValues.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

// The metadata's fields that describe the app and the device, as this
// platform knows them (the identity fields unset): the main bundle's
// identifier and short version (CFBundleIdentifier,
// CFBundleShortVersionString); uname's machine as the device model and its
// system name as device OS and system name; the kernel release's
// major.minor.patch as system version; the POSIX message locale (the first
// non-empty of LC_ALL, LC_MESSAGES and LANG, without codeset or modifier,
// "en_US") as locale, none for "C" and "POSIX"; the first entry of
// LANGUAGE when a locale is set, else the locale, as a language tag
// ("en-US"). Texts the environment gives are taken only when they are
// short and plain (letters, digits, "_" and "-"). environment is getenv's
// shape (nullptr for an unset name).
StatsigMetadata statsigDeviceMetadata(const std::function<const char*(const char*)>& environment);

struct StatsigEventStatistics {
    // Events and exposures taken into the queue.
    std::uint64_t queued = 0;
    // Refused because the queue held eventQueueCapacity events.
    std::uint64_t droppedQueueFull = 0;
    // Events in batches the service answered, and in batches that failed
    // (dropped, not retried).
    std::uint64_t sent = 0;
    std::uint64_t droppedFailed = 0;
    // Held now: waiting, or in a batch not yet answered.
    std::size_t held = 0;
};

class StatsigClient final : public StatsigExposureSink, public std::enable_shared_from_this<StatsigClient> {
public:
    // error: null on success.
    using Completion = std::function<void(ErrorPtr error)>;
    using EventValue = std::variant<double, std::string>;
    using Metadata = std::map<std::string, std::string, std::less<>>;

    // The standard-defaults key of the cache, and the storage provider's.
    static constexpr std::string_view kCacheDefaultsKey = "com.Statsig.InternalStore.localStorageKeyV2";
    static constexpr std::string_view kCacheProviderKey = "com.statsig.cache";
    static constexpr std::string_view kStableIDDefaultsKey = "com.Statsig.InternalStore.stableIDKey";

    // Loads the cached values for the user, then starts the initialize call.
    static std::shared_ptr<StatsigClient> make(std::string sdkKey, StatsigUser user, StatsigOptions options,
                                               Completion completion = {});
    ~StatsigClient() override;

    bool checkGate(std::string_view name);
    bool checkGateWithExposureLoggingDisabled(std::string_view name);
    DynamicConfig getConfig(std::string_view name);
    DynamicConfig getConfigWithExposureLoggingDisabled(std::string_view name);
    // keepDeviceValue is accepted; values are never kept per device.
    DynamicConfig getExperiment(std::string_view name, bool keepDeviceValue = false);
    DynamicConfig getExperimentWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue = false);
    Layer getLayer(std::string_view name, bool keepDeviceValue = false);
    Layer getLayerWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue = false);

    void manuallyLogGateExposure(std::string_view name);
    void manuallyLogExperimentExposure(std::string_view name, bool keepDeviceValue = false);
    void manuallyLogLayerParameterExposure(const Layer& layer, std::string_view parameterName);
    void logLayerParameterExposure(const Layer& layer, std::string_view parameterName) override;

    // user: the event's own user, else the client's.
    void logEvent(std::string_view name, std::optional<EventValue> value = std::nullopt,
                  std::optional<Metadata> metadata = std::nullopt, std::optional<StatsigUser> user = std::nullopt);

    // Switches to the user (its cached values at once), then fetches its
    // values; the completion reports the fetch.
    void updateUser(StatsigUser user, Completion completion = {});
    // Fetches the current user's values again.
    void refreshCache(Completion completion = {});
    // Sends the waiting events now.
    void flush();
    // Sends the waiting events now and waits until every batch has been
    // answered (or has failed); false when the time ran out first.
    bool flush(std::chrono::milliseconds timeout);
    // Sends the waiting events and stops the timers; reads still answer.
    void shutdown();

    StatsigMetadata metadata() const;
    StatsigEventStatistics eventStatistics() const;
    StatsigUser currentUser() const;
    bool isInitialized() const;
    const std::string& sdkKey() const;
    // The cache key of a user under this client's options.
    std::string cacheKey(const StatsigUser& user) const;

    struct State;
    StatsigClient(std::string sdkKey, StatsigUser user, StatsigOptions options);

private:
    friend class Statsig;
    void start(Completion completion);
    std::shared_ptr<State> state_;
};

// The library's static interface: one process-wide client.
class Statsig {
public:
    // Makes the global client unless there is one (then the completion
    // reports an error at once).
    static void initialize(std::string sdkKey, StatsigUser user, StatsigOptions options,
                           StatsigClient::Completion completion = {});
    // Null before initialize.
    static std::shared_ptr<StatsigClient> client();

    // Without a client: false, empty configs and layers, nothing logged.
    static bool checkGate(std::string_view name);
    static bool checkGateWithExposureLoggingDisabled(std::string_view name);
    static DynamicConfig getConfig(std::string_view name);
    static DynamicConfig getConfigWithExposureLoggingDisabled(std::string_view name);
    static DynamicConfig getExperiment(std::string_view name, bool keepDeviceValue = false);
    static DynamicConfig getExperimentWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue = false);
    static Layer getLayer(std::string_view name, bool keepDeviceValue = false);
    static Layer getLayerWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue = false);
    static void manuallyLogExperimentExposure(std::string_view name, bool keepDeviceValue = false);
    static void manuallyLogLayerParameterExposure(const Layer& layer, std::string_view parameterName);
    // Dropped without a client.
    static void logEvent(std::string_view name, std::optional<StatsigClient::EventValue> value = std::nullopt,
                         std::optional<StatsigClient::Metadata> metadata = std::nullopt,
                         std::optional<StatsigUser> user = std::nullopt);
    // Without a client the completion reports noClient.
    static void updateUser(StatsigUser user, StatsigClient::Completion completion = {});
    static void refreshCache(StatsigClient::Completion completion = {});
    static void flush();
    // True at once without a client.
    static bool flush(std::chrono::milliseconds timeout);
    // None without a client.
    static std::optional<StatsigMetadata> metadata();

    // Shuts the global client down and forgets it (tests). The client's
    // memory is kept, since a reader may still hold it.
    static void shutdownAndReset();
    // Frees the clients shutdownAndReset() kept; only while no other thread
    // can be reading through the static interface (benchmarks).
    static void releaseRetiredClients();
};

}  // namespace nvk
