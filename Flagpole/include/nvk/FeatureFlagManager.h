#pragma once
// What the rest of the system holds to read flags.
//
// FeatureFlagManager answers gate reads through its service and records
// each new answer with the logging facade's feature-gate hook: a gate is
// recorded on its first read per (gate, user identity) and again whenever
// its answer differs from the last one recorded for that pair. Recording
// never changes the answer. `featureFlagsUpdatedPublisher` tells
// subscribers (on the sending thread) that flags may have changed: after
// loadFlags, a successful forceReloadAllFlags, forceReload and clearUser,
// never after updateUser. `publisher(flag)` (FeatureFlagManagerPublisher.h)
// gives a gate's answers on the main queue.
//
// Every member may be called from any thread; no lock is held while the
// service or the logging facade is called.
//
// ExperimentManager and RemoteConfigManager hand reads to their services.

#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/FeatureFlagServices.h"
#include "nvk/Hashing.h"
#include "nvk/Log.h"
#include "nvk/LogContext.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/ReadMostlyLock.h"
#include "nvk/Void.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nvk {

template <FeatureFlag FlagType>
class FeatureFlagManager {
public:
    using Service = FeatureFlagService<FlagType>;

    explicit FeatureFlagManager(std::shared_ptr<Service> service,
                                std::shared_ptr<const LogContextProviding> logContextProvider = nullptr)
        : service_(std::move(service)), logContextProvider_(std::move(logContextProvider)) {}

    const std::shared_ptr<Service>& service() const noexcept { return service_; }
    const std::shared_ptr<const LogContextProviding>& logContextProvider() const noexcept {
        return logContextProvider_;
    }

    bool isEnabled(const FlagType& flag, LogCallSite site = std::source_location::current()) const {
        return evaluate(*service_, logContextProvider_.get(), *accessLogger_, flag, site);
    }

    AnyPublisher<Void, Never> featureFlagsUpdatedPublisher() const { return eraseToAnyPublisher(subject_); }

    // Defined in FeatureFlagManagerPublisher.h.
    AnyPublisher<bool, Never> publisher(const FlagType& flag,
                                        LogCallSite site = std::source_location::current()) const;

    Async<void> loadFlags() const {
        co_await service_->loadFlags();
        subject_.send(Void{});
    }

    // The service's error propagates and nothing is sent.
    Async<void> forceReloadAllFlags() const {
        co_await service_->forceReloadAllFlags();
        subject_.send(Void{});
    }

    Async<void> forceReload(std::vector<FlagType> flags) const {
        co_await service_->forceReload(std::move(flags));
        subject_.send(Void{});
    }

    void clearUser() const {
        service_->clearUser();
        subject_.send(Void{});
    }

    void updateUser(const std::optional<FeatureFlagUser>& user) const { service_->updateUser(user); }

private:
    class FeatureFlagAccessLogger;

    // The provider name and the location's texts are only built when the
    // access is recorded: a repeated read allocates nothing for them.
    static bool evaluate(Service& service, const LogContextProviding* logContextProvider,
                         const FeatureFlagAccessLogger& accessLogger, const FlagType& flag, const LogCallSite& site) {
        const bool value = service.isEnabled(flag);
        std::shared_ptr<const LogContext> context = logContextProvider ? logContextProvider->logContext() : nullptr;
        static const std::optional<LogUserIdentity> noIdentity;
        static const std::optional<LogAttributes> noAttributes;
        accessLogger.recordAccess(flagKeyString(flag.key), value, service,
                                  context ? context->userIdentityOverride : noIdentity,
                                  context ? context->additionalUserAttributes : noAttributes, site);
        return value;
    }

    class FeatureFlagAccessLogger {
    public:
        struct Key {
            std::string flagName;
            std::optional<LogUserIdentity> userIdentity;
            friend bool operator==(const Key&, const Key&) = default;
        };
        // Looks a key up without copying the name or the identity.
        struct KeyView {
            std::string_view flagName;
            const std::optional<LogUserIdentity>& userIdentity;
        };
        struct KeyHash {
            using is_transparent = void;
            static std::size_t hash(std::string_view flagName, const std::optional<LogUserIdentity>& identity) noexcept {
                std::size_t seed = std::hash<std::string_view>{}(flagName);
                if (identity) {
                    hashCombine(seed, identity->id.value_or("\x01"));
                    hashCombine(seed, identity->email.value_or("\x01"));
                    hashCombine(seed, identity->accountID.value_or("\x01"));
                }
                return seed;
            }
            std::size_t operator()(const Key& key) const noexcept { return hash(key.flagName, key.userIdentity); }
            std::size_t operator()(const KeyView& key) const noexcept { return hash(key.flagName, key.userIdentity); }
        };
        struct KeyEqual {
            using is_transparent = void;
            bool operator()(const Key& a, const Key& b) const { return a == b; }
            bool operator()(const KeyView& a, const Key& b) const {
                return a.flagName == b.flagName && a.userIdentity == b.userIdentity;
            }
            bool operator()(const Key& a, const KeyView& b) const { return (*this)(b, a); }
        };

        void recordAccess(const std::string& flagName, bool value, Service& service,
                          const std::optional<LogUserIdentity>& userIdentity,
                          const std::optional<LogAttributes>& additionalUserAttributes,
                          const LogCallSite& site) const {
            const bool unchanged = byContext_.withReadLock([&](const auto& map) {
                auto it = map.find(KeyView{flagName, userIdentity});
                return it != map.end() && it->second == value;
            });
            if (unchanged) return;
            Log::logFeatureGateEvaluation(flagName, value, service.providerName(), userIdentity,
                                          additionalUserAttributes, site.sourceLocation());
            byContext_.withWriteLock([&](auto& map) { map.insert_or_assign(Key{flagName, userIdentity}, value); });
            byKey_.withLock([&](auto& map) { map.insert_or_assign(flagName, value); });
        }

    private:
        OSAllocatedUnfairLock<std::unordered_map<std::string, bool>> byKey_;
        // Read on every gate read, from any thread.
        ReadMostlyLock<std::unordered_map<Key, bool, KeyHash, KeyEqual>> byContext_;
    };

    std::shared_ptr<Service> service_;
    std::shared_ptr<const LogContextProviding> logContextProvider_;
    std::shared_ptr<FeatureFlagAccessLogger> accessLogger_ = std::make_shared<FeatureFlagAccessLogger>();
    PassthroughSubject<Void, Never> subject_;
};

template <class BaseExperimentType, class LayerType>
class ExperimentManager {
public:
    using Service = ExperimentService<BaseExperimentType, LayerType>;
    explicit ExperimentManager(std::shared_ptr<Service> service) : service_(std::move(service)) {}
    const std::shared_ptr<Service>& service() const noexcept { return service_; }
    std::shared_ptr<const Experiment> experiment(const BaseExperimentType& experiment) const {
        return service_->experiment(experiment);
    }
    std::shared_ptr<const ExperimentLayer> layer(const LayerType& layer) const { return service_->layer(layer); }

private:
    std::shared_ptr<Service> service_;
};

template <class ConfigType>
class RemoteConfigManager {
public:
    using Service = RemoteConfigService<ConfigType>;
    explicit RemoteConfigManager(std::shared_ptr<Service> service) : service_(std::move(service)) {}
    const std::shared_ptr<Service>& service() const noexcept { return service_; }
    std::shared_ptr<const RemoteConfig> config(const ConfigType& config) const { return service_->config(config); }

private:
    std::shared_ptr<Service> service_;
};

// Nothing in the system adopts these; they name what a holder provides.
class StatsigFeatureFlagManagerProviding {
public:
    virtual ~StatsigFeatureFlagManagerProviding() = default;
    virtual std::shared_ptr<FeatureFlagManager<StatsigFeatureFlag>> featureFlagManager() const = 0;
};
class ExperimentManagerProviding {
public:
    virtual ~ExperimentManagerProviding() = default;
    virtual std::shared_ptr<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>> experimentManager() const = 0;
};
class RemoteConfigManagerProviding {
public:
    virtual ~RemoteConfigManagerProviding() = default;
    virtual std::shared_ptr<RemoteConfigManager<StatsigRemoteConfig>> remoteConfigManager() const = 0;
};

extern template class FeatureFlagManager<StatsigFeatureFlag>;

}  // namespace nvk
