#pragma once
// How a client starts and talks to the experimentation service.

#include "nvk/Duration.h"
#include "nvk/Executor.h"
#include "nvk/StatsigUser.h"
#include "nvk/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class URLSession;
class UserDefaults;

// A key-to-bytes store for the client's cache, in place of the standard
// user defaults. Errors are the provider's; the client treats a failed
// read as no data and a failed write as nothing written.
class StatsigStorageProvider {
public:
    virtual ~StatsigStorageProvider() = default;
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& key) = 0;
    virtual void write(const std::vector<std::uint8_t>& bytes, const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

struct StatsigOptions {
    // How long start and user updates wait for the service before they
    // complete with the values they have.
    Duration initTimeout = Duration::seconds(3);
    bool enableAutoValueUpdate = false;
    Duration autoValueUpdateInterval = Duration::seconds(60);
    // The device's stable identifier; a random one, kept in the standard
    // user defaults, when absent.
    std::optional<std::string> overrideStableID{};
    std::optional<std::string> environmentTier{};
    // Base addresses of the two calls ("/v1/initialize", "/v1/rgstr" are
    // appended); none: no network call is made.
    std::optional<URL> initializationAPI{};
    std::optional<URL> eventLoggingAPI{};
    // Full addresses, used instead of the bases when set.
    std::optional<URL> initializationURL{};
    std::optional<URL> eventLoggingURL{};
    bool eventLoggingEnabled = true;
    bool enableCacheByFile = false;  // accepted, no file cache exists
    bool disableHashing = false;     // names are always hashed (SHA-256)
    bool disableCompression = false;
    bool disableDiagnostics = false;
    bool shutdownOnBackground = false;
    bool autoLogCurrentScreen = false;
    bool disableEventNameTrimming = true;
    // The session for both calls; URLSession::shared() when absent.
    std::shared_ptr<URLSession> urlSession{};
    // The cache's store; the standard user defaults (under
    // "com.Statsig.InternalStore.localStorageKeyV2") when absent, else the
    // provider's key "com.statsig.cache".
    std::shared_ptr<StatsigStorageProvider> storageProvider{};
    // The standard user defaults, unless a test gives another suite.
    std::shared_ptr<UserDefaults> userDefaults{};
    // The cache key of a user; by default a hash of the SDK key, the user
    // ID and the custom IDs.
    std::function<std::string(const std::string& sdkKey, const StatsigUser& user)> customCacheKey{};
    // Where the client's timers (time-out, value updates, event flushes)
    // and network continuations run; a serial executor of the client's own
    // when absent. Tests pass the main executor with its virtual clock.
    ExecutorRef scheduler{};
    // Events are sent when this many are waiting, and every flush interval.
    std::size_t eventBatchSize = 50;
    Duration eventFlushInterval = Duration::seconds(60);
    // Events held in memory (waiting, or in a batch not yet answered);
    // while the service is slow or away, newer events are dropped and
    // counted rather than the backlog growing without end. At least one.
    std::size_t eventQueueCapacity = 8192;
    // The longest either call may take, answer included: past it the call
    // fails (an event batch counts as failed), however the service trickles.
    Duration requestDeadline = Duration::seconds(120);
    // After an event request that got no answer, 408, 429 or 5xx, the next
    // one waits: eventInitialBackoff, doubling with each failure in a row
    // up to eventMaxBackoff, or the answer's longer Retry-After up to
    // eventMaxBackoff. Events logged meanwhile wait within the capacity.
    Duration eventInitialBackoff = Duration::seconds(1);
    Duration eventMaxBackoff = Duration::seconds(300);
};

}  // namespace nvk
