/*
 * Answers gates, configs, experiments and layers for one account through a client obtained from
 * the shared client manager. A read of a non-dynamic declaration goes first to a map of values
 * already evaluated and calls the client on a miss, storing what comes back; dynamic ones go
 * straight to the client. Gates differ in that a hit still asks the client silently, to report
 * drift. The forced reloads refresh the client's cache first and only then drop frozen gates,
 * while frozen configs, experiments and layers stay. Changing the user runs in a detached task and
 * leaves all the maps as they are.
 */
#include "nvk/AccountStatsigFeatureFlagService.h"

#include "nvk/StatsigFeatureFlagService.h"
#include "nvk/Task.h"

namespace nvk {

namespace {

constexpr std::string_view kAccountServiceFile = "Flagpole/AccountStatsigFeatureFlagService";

}  // namespace

// Tags the user's custom IDs so that evaluation can tell this client from the global one. Existing
// IDs are kept, and an entry already under the marker key is overwritten: {"a": "1"} becomes {"a":
// "1", "is_for_account_scoped_client": "true"}. Without a user there is nothing to tag, so the
// result stays empty.
std::optional<StatsigServiceUser> accountScopedStatsigServiceUser(const std::optional<FeatureFlagUser>& user) {
    auto serviceUser = statsigServiceUser(user);
    if (!serviceUser) return serviceUser;
    auto customIDs = serviceUser->customIDs.value_or(std::map<std::string, std::string>{});
    customIDs.insert_or_assign("is_for_account_scoped_client", "true");
    serviceUser->customIDs = std::move(customIDs);
    return serviceUser;
}

// id_ reads the accountID parameter before accountID_ moves from it. Members initialize in
// declaration order, so id_ has to stay declared ahead of accountID_ in the class.
AccountStatsigFeatureFlagService::AccountStatsigFeatureFlagService(
    std::string accountID, const std::optional<FeatureFlagUser>& user, StatsigClientManager& clientManager,
    std::shared_ptr<const LogContextProviding> logContextProvider, StatsigClientService::OnInitialized onInitialized)
    : id_("AccountStatsigFeatureFlags." + accountID),
      accountID_(std::move(accountID)),
      experimentLayerValueAccessLogger_(
          std::make_shared<const StatsigExperimentLayerValueAccessLogger>(std::move(logContextProvider))) {
    // The client is requested with the tagged user, the same form updateUser sends later, so the
    // marker is there from the first evaluation.
    const StatsigClientScope scope(accountScopedStatsigServiceUser(user));
    clientService_ = clientManager.client(scope, std::move(onInitialized));
}

// A failed refresh is logged and goes no further, so the caller cannot tell it from success.
// Frozen gates are untouched either way: a gate already read keeps its value after a load.
Async<void> AccountStatsigFeatureFlagService::loadFlags() {
    try {
        co_await clientService_->refreshCache();
    } catch (...) {
        flagpoleLog().error("Failed to load account Statsig flags",
                            LogEntryOptions{.error = toError(std::current_exception()),
                                            .attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                            .attributes = StatsigLogAttributes::attributes(accountID_)},
                            LogCallSite(kAccountServiceFile, __LINE__, "loadFlags()"));
    }
}

Async<void> AccountStatsigFeatureFlagService::forceReloadAllFlags() {
    // The error is carried out of the handler so that logging and raising happen after the catch
    // block has ended.
    ErrorPtr failure;
    try {
        co_await clientService_->refreshCache();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        flagpoleLog().error("Failed to reload account Statsig flags",
                            LogEntryOptions{.error = failure,
                                            .attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                            .attributes = StatsigLogAttributes::attributes(accountID_)},
                            LogCallSite(kAccountServiceFile, __LINE__, "forceReloadAllFlags()"));
        // Unlike the other loads, this one passes the failure on to its caller. It comes before
        // the clear, so a reload that throws here keeps the frozen gates.
        failure->raise();
    }
    evaluatedFlags_.withLock([](auto& map) { map.clear(); });
}

// Refreshes the whole client cache, but thaws just the gates listed; others keep their frozen
// value even if the refresh changed it. On failure it logs, returns normally and thaws nothing.
Async<void> AccountStatsigFeatureFlagService::forceReload(std::vector<StatsigFeatureFlag> flags) {
    ErrorPtr failure;
    try {
        co_await clientService_->refreshCache();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        flagpoleLog().error("Failed to reload account Statsig flags",
                            LogEntryOptions{.error = failure,
                                            .attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                            .attributes = StatsigLogAttributes::attributes(accountID_)},
                            LogCallSite(kAccountServiceFile, __LINE__, "forceReload(flags:)"));
        co_return;
    }
    evaluatedFlags_.withLock([&](auto& map) {
        // Erasing by key makes duplicates, gates never read and dynamic gates (which are never
        // stored) harmless in the list.
        for (const auto& flag : flags) map.erase(flag.key);
    });
}

bool AccountStatsigFeatureFlagService::isEnabled(const StatsigFeatureFlag& flag) {
    if (flag.isDynamic) return clientService_->checkGate(flag.key);
    // The optional keeps "not read yet" apart from "frozen as false". The value is copied out so
    // the lock is released before the client is called.
    const auto frozen = evaluatedFlags_.withLock([&](const auto& map) -> std::optional<bool> {
        auto it = map.find(flag.key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
    if (!frozen) {
        const bool value = clientService_->checkGate(flag.key);
        evaluatedFlags_.withLock([&](auto& map) { map.insert_or_assign(flag.key, value); });
        return value;
    }
    // Checked without exposure, because the caller is given the frozen value, not this one.
    // Example: frozen true, live now false: the read returns true and the warning carries
    // old_value true and new_value false.
    const bool live = clientService_->checkGateWithoutExposure(flag.key);
    if (live != *frozen) {
        const std::string message = "Non-dynamic account Statsig flag '" + flag.key + "' returning stale value '" +
                                    (*frozen ? "true" : "false") + "'";
        auto attributes = StatsigLogAttributes::attributes(accountID_).value_or(LogAttributes{});
        attributes.insert_or_assign("flag_key", flag.key);
        attributes.insert_or_assign("old_value", *frozen);
        attributes.insert_or_assign("new_value", live);
        flagpoleLog().logOnce(LogLevel::warn, message,
                              LogOnceOptions{.attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                             .attributes = std::move(attributes)},
                              LogCallSite(kAccountServiceFile, __LINE__, "bool(for:)"));
    }
    return *frozen;
}

// Returns before the client has taken the new user, and a failure is only logged. The task
// captures copies of the client pointer and the account ID instead of this, so it does not depend
// on the service outliving it.
void AccountStatsigFeatureFlagService::setUser(std::optional<StatsigServiceUser> user) {
    auto client = clientService_;
    auto accountID = accountID_;
    Task<void>([client, accountID, user = std::move(user)]() -> Async<void> {
        ErrorPtr failure;
        try {
            co_await client->updateUser(user);
        } catch (...) {
            failure = toError(std::current_exception());
        }
        if (failure) {
            flagpoleLog().error("Failed to update account Statsig user",
                                LogEntryOptions{.error = failure,
                                                .attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                                .attributes = StatsigLogAttributes::attributes(accountID)},
                                LogCallSite(kAccountServiceFile, __LINE__, "setUser(_:)"));
        }
    });
}

void AccountStatsigFeatureFlagService::clearUser() { setUser(std::nullopt); }

void AccountStatsigFeatureFlagService::updateUser(const std::optional<FeatureFlagUser>& user) {
    setUser(accountScopedStatsigServiceUser(user));
}

std::shared_ptr<const RemoteConfig> AccountStatsigFeatureFlagService::config(const StatsigRemoteConfig& config) {
    if (config.isDynamic) return std::make_shared<StatsigRemoteConfigWrapper>(clientService_->config(config.name));
    // Null can stand for a miss because only pointers from make_shared are ever stored.
    auto stored = evaluatedRemoteConfigs_.withLock([&](const auto& map) -> std::shared_ptr<const RemoteConfig> {
        auto it = map.find(config.name);
        return it == map.end() ? nullptr : it->second;
    });
    if (stored) return stored;
    std::shared_ptr<const RemoteConfig> wrapper =
        std::make_shared<StatsigRemoteConfigWrapper>(clientService_->config(config.name));
    // No method here removes entries from this map, so a non-dynamic config keeps its wrapper
    // through forced reloads and user changes.
    evaluatedRemoteConfigs_.withLock([&](auto& map) { map.insert_or_assign(config.name, wrapper); });
    return wrapper;
}

std::shared_ptr<const Experiment> AccountStatsigFeatureFlagService::experiment(const StatsigExperiment& experiment) {
    if (!experiment.isDynamic) {
        auto stored = evaluatedExperiments_.withLock([&](const auto& map) -> std::shared_ptr<const Experiment> {
            auto it = map.find(experiment.name);
            return it == map.end() ? nullptr : it->second;
        });
        if (stored) return stored;
    }
    // The map is keyed by name alone, so automaticallyLogsExposures matters only for the read that
    // evaluates. A later non-dynamic declaration with the same name and the other setting gets the
    // stored wrapper.
    std::shared_ptr<const Experiment> wrapper = std::make_shared<StatsigExperimentWrapper>(
        experiment.automaticallyLogsExposures ? clientService_->experiment(experiment.name.stringValue)
                                              : clientService_->experimentWithoutExposure(experiment.name.stringValue));
    if (!experiment.isDynamic) {
        evaluatedExperiments_.withLock([&](auto& map) { map.insert_or_assign(experiment.name, wrapper); });
    }
    return wrapper;
}

std::shared_ptr<const ExperimentLayer> AccountStatsigFeatureFlagService::layer(const StatsigExperimentLayer& layer) {
    if (!layer.isDynamic) {
        auto stored = evaluatedExperimentLayers_.withLock([&](const auto& map) -> std::shared_ptr<const ExperimentLayer> {
            auto it = map.find(layer.name);
            return it == map.end() ? nullptr : it->second;
        });
        if (stored) return stored;
    }
    // Every layer wrapper shares this service's one access logger. Its record of last logged
    // values therefore outlives a single wrapper, and a dynamic layer, wrapped anew on each read,
    // does not log an unchanged parameter again just because the wrapper is new.
    std::shared_ptr<const ExperimentLayer> wrapper = std::make_shared<StatsigExperimentLayerWrapper>(
        layer.automaticallyLogsExposures ? clientService_->layer(layer.name.stringValue)
                                         : clientService_->layerWithoutExposure(layer.name.stringValue),
        experimentLayerValueAccessLogger_);
    if (!layer.isDynamic) {
        evaluatedExperimentLayers_.withLock([&](auto& map) { map.insert_or_assign(layer.name, wrapper); });
    }
    return wrapper;
}

}  // namespace nvk
