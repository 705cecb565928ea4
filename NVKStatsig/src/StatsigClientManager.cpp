/*
 * Keeps one Statsig client per scope, where a scope is either the logged-out state or a single
 * account. A StatsigClientScope pairs the lookup key with the user the client starts with; the
 * manager finds or creates the client for that key under its lock and keeps it in its map. The
 * manager itself is a singleton, so its users share the same clients.
 */
#include "nvk/StatsigClientManager.h"

namespace nvk {

StatsigClientScope StatsigClientScope::loggedOut(const std::optional<StatsigServiceUser>& serviceUser) {
    if (serviceUser && serviceUser->accountID) {
        statsigLog().assertionFailure("Logged-out Statsig clients should not have an account ID.", {},
                                      LogCallSite("NVKStatsig/StatsigClientManager", 34, "loggedOut(serviceUser:)"));
    }
    return StatsigClientScope(StatsigClientKey::loggedOut(), serviceUser);
}

StatsigClientScope StatsigClientScope::account(const StatsigServiceUser& serviceUser) {
    // An account key cannot be built without an ID, so after the report the scope falls back to
    // the logged-out key and keeps the user.
    if (!serviceUser.accountID) {
        statsigLog().assertionFailure("Account-scoped Statsig clients require an account ID.", {},
                                      LogCallSite("NVKStatsig/StatsigClientManager", 41, "account(serviceUser:)"));
        return StatsigClientScope(StatsigClientKey::loggedOut(), serviceUser);
    }
    return StatsigClientScope(StatsigClientKey::accountID(*serviceUser.accountID), serviceUser);
}

StatsigClientScope::StatsigClientScope(const std::optional<StatsigServiceUser>& user)
    : key(user && user->accountID ? StatsigClientKey::accountID(*user->accountID) : StatsigClientKey::loggedOut()),
      serviceUser(user) {}

std::size_t StatsigClientManager::KeyHash::operator()(const StatsigClientKey& key) const noexcept {
    return std::hash<StatsigClientKey>{}(key);
}

std::shared_ptr<StatsigClientService> StatsigClientManager::client(const StatsigClientScope& scope,
                                                                   StatsigClientService::OnInitialized onInitialized) {
    return clients_.withLock([&](auto& clients) {
        // Only the key counts in the lookup. For a client that already exists, the scope's user is
        // not applied and onInitialized is dropped without being called.
        if (auto it = clients.find(scope.key); it != clients.end()) return it->second;
        const std::string cacheKey = scope.key.isLoggedOut() ? "logged_out" : *scope.key.accountIDValue();
        auto service = StatsigClientService::make(scope.serviceUser, cacheKey, std::move(onInitialized));
        clients.emplace(scope.key, service);
        return service;
    });
}

Factory<std::shared_ptr<StatsigClientManager>> statsigClientManager(const Container& container) {
    return Factory<std::shared_ptr<StatsigClientManager>>(container, "statsigClientManager",
                                                          [] { return std::make_shared<StatsigClientManager>(); })
        .singleton();
}

void removeAllValues(UserDefaults& defaults) {
    // The keys are taken from a snapshot, so the removals do not disturb the loop.
    const auto snapshot = defaults.dictionaryRepresentation();
    for (const auto& [key, value] : snapshot) defaults.removeObject(key);
}

}  // namespace nvk
