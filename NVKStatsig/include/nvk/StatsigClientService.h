#pragma once
// One client of its own for one scope (an account, or the signed-out
// state), beside the global client of StatsigService, so that per-account
// flags can be evaluated side by side. It starts its client when made and
// calls `onInitialized` exactly once, after the client's first
// initialization has finished and never before the client is stored.
//
// Every member may be called from any thread; reads call the client
// synchronously and no lock is held while calling it or `onInitialized`.

#include "nvk/Async.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/StatsigClient.h"
#include "nvk/StatsigService.h"
#include "nvk/StatsigServiceUser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class URLSession;

struct StatsigClientServiceError {
    enum class Case { refreshFailed, updateUserFailed };
    static constexpr std::string_view errorDomain = "NVKStatsig.StatsigClientServiceError";
    Case errorCase;
    std::string message;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(errorCase); }
    std::string errorDescription() const;
};

// Process-wide settings every StatsigClientService reads when it is built.
namespace StatsigClientConfiguration {
void useURLSession(std::shared_ptr<URLSession> session);
void useStorageProvider(std::shared_ptr<StatsigServiceStorageProvider> provider);
std::shared_ptr<URLSession> urlSession();
std::shared_ptr<StatsigServiceStorageProvider> storageProvider();
}  // namespace StatsigClientConfiguration

class StatsigClientService : public std::enable_shared_from_this<StatsigClientService> {
public:
    using OnInitialized = std::function<void(const std::shared_ptr<StatsigClientService>&)>;

    // Use make(): the callback needs the shared service.
    static std::shared_ptr<StatsigClientService> make(const std::optional<StatsigServiceUser>& serviceUser,
                                                      const std::optional<std::string>& cacheKey,
                                                      OnInitialized onInitialized = {});

    // Throws StatsigClientServiceError; an error whose message mentions a
    // cancellation counts as success.
    Async<void> updateUser(std::optional<StatsigServiceUser> user);
    Async<void> refreshCache();

    bool checkGate(std::string_view name) const;
    bool checkGateWithoutExposure(std::string_view name) const;
    DynamicConfig config(std::string_view name) const;
    DynamicConfig experiment(std::string_view name) const;
    DynamicConfig experimentWithoutExposure(std::string_view name) const;
    Layer layer(std::string_view name) const;
    Layer layerWithoutExposure(std::string_view name) const;
    void logExperimentExposure(std::string_view name) const;
    void logLayerParameterExposure(const Layer& layer, std::string_view parameterName) const;
    void logEvent(std::string_view name, std::optional<StatsigClient::Metadata> metadata) const;
    void logEvent(std::string_view name, StatsigClient::EventValue value,
                  std::optional<StatsigClient::Metadata> metadata) const;
    StatsigMetadata metadata() const;

    std::shared_ptr<StatsigClient> client() const;

    struct Token {};
    explicit StatsigClientService(Token) {}

private:
    OSAllocatedUnfairLock<std::shared_ptr<StatsigClient>> client_;
};

}  // namespace nvk
