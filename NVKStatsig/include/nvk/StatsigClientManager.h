#pragma once
// Hands out the per-scope clients: one per account plus at most one for
// the signed-out state, each made once and kept as long as the manager.

#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/StatsigClientService.h"
#include "nvk/StatsigServiceUser.h"
#include "nvk/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace nvk {

class StatsigClientKey {
public:
    static StatsigClientKey accountID(std::string id) { return StatsigClientKey(std::move(id)); }
    static StatsigClientKey loggedOut() { return StatsigClientKey(); }
    bool isLoggedOut() const noexcept { return !accountID_; }
    const std::optional<std::string>& accountIDValue() const noexcept { return accountID_; }
    friend bool operator==(const StatsigClientKey&, const StatsigClientKey&) = default;

private:
    StatsigClientKey() = default;
    explicit StatsigClientKey(std::string id) : accountID_(std::move(id)) {}
    std::optional<std::string> accountID_;
};

struct StatsigClientScope {
    StatsigClientKey key;
    std::optional<StatsigServiceUser> serviceUser;

    // Reports an assertion failure when the user has an account ID.
    static StatsigClientScope loggedOut(const std::optional<StatsigServiceUser>& serviceUser);
    // Reports an assertion failure and gives a logged-out scope when the
    // user has no account ID.
    static StatsigClientScope account(const StatsigServiceUser& serviceUser);
    // An account scope when the user has an account ID, else logged out.
    explicit StatsigClientScope(const std::optional<StatsigServiceUser>& user);

private:
    StatsigClientScope(StatsigClientKey scopeKey, std::optional<StatsigServiceUser> user)
        : key(std::move(scopeKey)), serviceUser(std::move(user)) {}
};

class StatsigClientManager {
public:
    // The client for the scope's key, made on first request. The client is
    // made while the manager's lock is held, and `onInitialized` may run
    // under that lock (when the client has initialized by then), so the
    // callback must not call this manager. A later request for the same
    // key gets the first client; its user and callback are ignored.
    std::shared_ptr<StatsigClientService> client(const StatsigClientScope& scope,
                                                 StatsigClientService::OnInitialized onInitialized = {});

private:
    struct KeyHash {
        std::size_t operator()(const StatsigClientKey& key) const noexcept;
    };
    OSAllocatedUnfairLock<std::unordered_map<StatsigClientKey, std::shared_ptr<StatsigClientService>, KeyHash>>
        clients_;
};

// Container key "statsigClientManager" (singleton).
Factory<std::shared_ptr<StatsigClientManager>> statsigClientManager(const Container& container = Container::shared());

// `UserDefaults.removeAllValues`: removes every key of the store's
// dictionary representation, taken once.
void removeAllValues(UserDefaults& defaults);

}  // namespace nvk

template <>
struct std::hash<nvk::StatsigClientKey> {
    std::size_t operator()(const nvk::StatsigClientKey& key) const noexcept {
        return key.isLoggedOut() ? 0 : (std::hash<std::string>{}(*key.accountIDValue()) * 31 + 1);
    }
};
