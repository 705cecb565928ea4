#pragma once
// The publishers of the flag managers, kept out of FeatureFlagManager.h so
// that readers of gates do not compile the operator chains.

#include "nvk/Concatenate.h"
#include "nvk/Deferred.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/ReceiveOn.h"

namespace nvk {

// One immediate answer, then one per flags-updated notification (each read
// recorded as an access), consecutive equal answers dropped, delivered on
// the main queue. Deferred: each subscription builds its own chain.
template <FeatureFlag FlagType>
AnyPublisher<bool, Never> FeatureFlagManager<FlagType>::publisher(const FlagType& flag, LogCallSite site) const {
    auto service = service_;
    auto provider = logContextProvider_;
    auto logger = accessLogger_;
    auto subject = subject_;
    auto location = site.sourceLocation();
    auto chain = Deferred([=] {
        return removeDuplicates(map(prepend(subject, Void{}), [=](const Void&) {
            return evaluate(*service, provider.get(), *logger, flag, LogCallSite(location));
        }));
    });
    return eraseToAnyPublisher(receiveOn(std::move(chain), MainExecutor::shared()));
}

// `updates(for:key:defaultValue:)`: the config parameter, read through the
// shared container's "remoteConfigManager" on an immediate tick and on
// every flags-updated notification of `manager`, moved to the main queue,
// consecutive equal values dropped.
template <class T>
AnyPublisher<T, Never> configUpdates(const FeatureFlagManager<StatsigFeatureFlag>& manager,
                                     const StatsigRemoteConfig& config, std::string key, T defaultValue) {
    auto updates = manager.featureFlagsUpdatedPublisher();
    const SourceLocation location("Flagpole/StatsigFeatureFlagManager+ConfigUpdates", __LINE__,
                                  "updates(for:key:defaultValue:)");
    auto chain = Deferred([=] {
        return receiveOn(map(prepend(updates, Void{}),
                             [=](const Void&) { return config.value<T>(key, defaultValue, LogCallSite(location)); }),
                         MainExecutor::shared());
    });
    return eraseToAnyPublisher(removeDuplicates(std::move(chain)));
}

}  // namespace nvk
