/*
 * Answers gates, remote configs, experiments and layers from Statsig and freezes the first answer
 * for whatever is not dynamic. A read looks in the matching map first, asks StatsigService on a
 * miss and stores the result, while dynamic descriptors skip the maps both ways. Reloads refresh
 * the user at Statsig and then drop frozen gates; stored configs, experiments and layers are not
 * dropped by them. User changes are translated to the Statsig user type and passed on without
 * touching the maps.
 */
#include "nvk/StatsigFeatureFlagService.h"

namespace nvk {

namespace {

// Maps case to case. There is no default, so the compiler can point out a new plan that lacks a
// mapping.
StatsigServiceUser::PlanType servicePlanType(const FeatureFlagUser::PlanType& plan) {
    using From = FeatureFlagUser::PlanType::Case;
    using To = StatsigServiceUser::PlanType::Case;
    switch (plan.planCase()) {
        case From::guest: return To::guest;
        case From::free: return To::free;
        case From::go: return To::go;
        case From::plus: return To::plus;
        case From::pro: return To::pro;
        case From::freeWorkspace: return To::freeWorkspace;
        case From::team: return To::team;
        case From::business: return To::business;
        case From::enterprise: return To::enterprise;
        case From::healthcare: return To::healthcare;
        case From::education: return To::education;
        case From::edu: return To::edu;
        case From::k12: return To::k12;
        // Leaves the switch so that the original text of an unrecognised plan is carried over and
        // not lost.
        case From::unknown: break;
    }
    return StatsigServiceUser::PlanType::unknown(plan.unknownText());
}

}  // namespace

// No user stays no user, and a user without a plan type stays without one; it is not turned into
// unknown.
std::optional<StatsigServiceUser> statsigServiceUser(const std::optional<FeatureFlagUser>& user) {
    if (!user) return std::nullopt;
    return StatsigServiceUser(user->id.rawValue, user->accountID, user->organizationID, user->customIDs, user->email,
                              user->emailDomainType,
                              user->planType ? std::optional(servicePlanType(*user->planType)) : std::nullopt,
                              user->hasAnyPaidPlanAccount, user->totalAccounts, user->gracePeriodID,
                              user->storefrontCountryCode, user->userCreatedAt);
}

StatsigFeatureFlagService::StatsigFeatureFlagService(std::shared_ptr<StatsigService> statsigService)
    : statsigService_(std::move(statsigService)) {
    // The service is started here, before any read can reach it. The pointer is used at once, so
    // it must not be null.
    statsigService_->startIfNeeded();
}

// A failure is logged and the coroutine still completes normally, so callers cannot tell it from
// success. Frozen gates are kept either way: new values reach dynamic flags, while frozen ones
// keep their answer.
Async<void> StatsigFeatureFlagService::loadFlags() {
    try {
        co_await statsigService_->updateUser();
    } catch (...) {
        flagpoleLog().error("Failed to load Statsig flags", LogEntryOptions{.error = toError(std::current_exception())},
                            LogCallSite("Flagpole/StatsigFeatureFlagService", 43, "loadFlags()"));
    }
}

Async<void> StatsigFeatureFlagService::forceReloadAllFlags() {
    // Holds the error beyond the catch block, so that it can be both logged and raised to the
    // caller.
    ErrorPtr failure;
    try {
        co_await statsigService_->updateUser();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        flagpoleLog().error("Failed to reload Statsig flags", LogEntryOptions{.error = failure},
                            LogCallSite("Flagpole/StatsigFeatureFlagService", 53, "forceReloadAllFlags()"));
        // Raising comes before the clear, so a failed update leaves the frozen gates as they were.
        failure->raise();
    }
    evaluatedFlags_.withWriteLock([](auto& map) { map.clear(); });
}

// Unlike forceReloadAllFlags, a failure is logged and not passed on. The named keys are erased
// after either outcome, so their next read asks Statsig again; other frozen gates stay.
Async<void> StatsigFeatureFlagService::forceReload(std::vector<StatsigFeatureFlag> flags) {
    try {
        co_await statsigService_->updateUser();
    } catch (...) {
        flagpoleLog().error("Failed to reload Statsig flags",
                            LogEntryOptions{.error = toError(std::current_exception())},
                            LogCallSite("Flagpole/StatsigFeatureFlagService", 64, "forceReload(flags:)"));
    }
    evaluatedFlags_.withWriteLock([&](auto& map) {
        for (const auto& flag : flags) map.erase(flag.key);
    });
}

bool StatsigFeatureFlagService::isEnabled(const StatsigFeatureFlag& flag) { return boolFor(flag); }

// A non-dynamic gate keeps its first answer until a reload drops it. If it froze as true and
// Statsig now says false, the caller still gets true and a warning records the difference.
bool StatsigFeatureFlagService::boolFor(const StatsigFeatureFlag& flag) {
    if (!flag.isDynamic) {
        // Copies the answer out, so the read lock is released before Statsig is called.
        const auto frozen = evaluatedFlags_.withReadLock([&](const auto& map) -> std::optional<bool> {
            auto it = map.find(flag.key);
            if (it == map.end()) return std::nullopt;
            return it->second;
        });
        if (frozen) {
            // This check only looks for drift. The caller receives the frozen value, so the live
            // one must not be counted as an exposure.
            const bool live = statsigService_->checkGateWithoutExposure(flag.key);
            if (live != *frozen) {
                const std::string message = "Non-dynamic flag '" + flag.key + "' returning stale value '" +
                                            (*frozen ? "true" : "false") + "'";
                // A gate may be read very often, so the same drift is not logged on every read.
                // The attributes carry both the frozen and the live value.
                flagpoleLog().logOnce(
                    LogLevel::warn, message,
                    LogOnceOptions{.attributeKeyPrefix = LogText(StatsigLogAttributes::prefix),
                                   .attributes = LogAttributes{{"flag_key", flag.key},
                                                               {"old_value", *frozen},
                                                               {"new_value", live}}},
                    LogCallSite("Flagpole/StatsigFeatureFlagService", 79, "bool(for:)"));
            }
            return *frozen;
        }
    }
    // Reached by dynamic flags on every call and by others only while nothing is frozen. The
    // caller gets this value, so the exposure-logging check is used.
    const bool value = statsigService_->checkGate(flag.key);
    if (!flag.isDynamic) evaluatedFlags_.withWriteLock([&](auto& map) { map.insert_or_assign(flag.key, value); });
    return value;
}

void StatsigFeatureFlagService::clearUser() { statsigService_->setUser(std::nullopt); }

// Frozen gates outlive a change of user; only the two forceReload methods remove them here.
void StatsigFeatureFlagService::updateUser(const std::optional<FeatureFlagUser>& user) {
    statsigService_->setUser(statsigServiceUser(user));
}

// A dynamic config gets a fresh wrapper on each call. Otherwise the first wrapper is stored by
// name and shared, so later callers see the values it was created with.
std::shared_ptr<const RemoteConfig> StatsigFeatureFlagService::config(const StatsigRemoteConfig& config) {
    if (config.isDynamic) return std::make_shared<StatsigRemoteConfigWrapper>(statsigService_->config(config.name));
    auto stored = evaluatedRemoteConfigs_.withLock([&](const auto& map) -> std::shared_ptr<const RemoteConfig> {
        auto it = map.find(config.name);
        return it == map.end() ? nullptr : it->second;
    });
    if (stored) return stored;
    std::shared_ptr<const RemoteConfig> wrapper =
        std::make_shared<StatsigRemoteConfigWrapper>(statsigService_->config(config.name));
    evaluatedRemoteConfigs_.withLock([&](auto& map) { map.insert_or_assign(config.name, wrapper); });
    return wrapper;
}

std::shared_ptr<const Experiment> StatsigFeatureFlagService::experiment(const StatsigExperiment& experiment) {
    // The lookup uses the name alone. Once a wrapper is stored, a second non-dynamic descriptor
    // with the same name gets it, even if its automaticallyLogsExposures differs.
    if (!experiment.isDynamic) {
        auto stored = evaluatedExperiments_.withLock([&](const auto& map) -> std::shared_ptr<const Experiment> {
            auto it = map.find(experiment.name);
            return it == map.end() ? nullptr : it->second;
        });
        if (stored) return stored;
    }
    // The exposure choice is made when the experiment is fetched, so a stored wrapper returned
    // later causes no further fetch.
    std::shared_ptr<const Experiment> wrapper = std::make_shared<StatsigExperimentWrapper>(
        experiment.automaticallyLogsExposures ? statsigService_->experiment(experiment.name.stringValue)
                                              : statsigService_->experimentWithoutExposure(experiment.name.stringValue));
    if (!experiment.isDynamic) {
        evaluatedExperiments_.withLock([&](auto& map) { map.insert_or_assign(experiment.name, wrapper); });
    }
    return wrapper;
}

std::shared_ptr<const ExperimentLayer> StatsigFeatureFlagService::layer(const StatsigExperimentLayer& layer) {
    if (!layer.isDynamic) {
        auto stored = evaluatedExperimentLayers_.withLock([&](const auto& map) -> std::shared_ptr<const ExperimentLayer> {
            auto it = map.find(layer.name);
            return it == map.end() ? nullptr : it->second;
        });
        if (stored) return stored;
    }
    // Follows the same store-once scheme as experiments, but the wrapper also receives the shared
    // access logger, so repeated reads can be recognised across wrappers.
    std::shared_ptr<const ExperimentLayer> wrapper = std::make_shared<StatsigExperimentLayerWrapper>(
        layer.automaticallyLogsExposures ? statsigService_->layer(layer.name.stringValue)
                                         : statsigService_->layerWithoutExposure(layer.name.stringValue),
        experimentLayerValueAccessLogger_);
    if (!layer.isDynamic) {
        evaluatedExperimentLayers_.withLock([&](auto& map) { map.insert_or_assign(layer.name, wrapper); });
    }
    return wrapper;
}

}  // namespace nvk
