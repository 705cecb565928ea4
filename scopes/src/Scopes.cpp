/*
 * Gives each container a fresh manager with the right default scope and keeps the process-wide
 * record of live containers. Constructors add their identifiers to a mutex-guarded set and
 * destructors erase them; only the account side looks for an existing entry first. The registries
 * and scopes are created on first use and never destroyed.
 */
#include "nvk/Scopes.h"

#include "nvk/UnifiedLogger.h"

#include <mutex>
#include <set>
#include <utility>

namespace nvk {

namespace {

// The defaulted comparison orders by user and then account, as std::set needs. text() is for the
// message only: ("a_b", "c") and ("a", "b_c") print alike but remain different keys.
struct ContainerKey {
    std::string userID;
    std::string accountID;
    friend auto operator<=>(const ContainerKey&, const ContainerKey&) = default;
    std::string text() const { return userID + "_" + accountID; }
};

template <class Key>
struct Registry {
    std::mutex lock;
    std::set<Key> keys;
};

// Never deleted on purpose, so a container destroyed during program exit still finds a valid
// registry and lock.
Registry<ContainerKey>& accountRegistry() {
    static auto* registry = new Registry<ContainerKey>();
    return *registry;
}

Registry<std::string>& userRegistry() {
    static auto* registry = new Registry<std::string>();
    return *registry;
}

std::shared_ptr<ContainerManager> managerWithDefaultScope(const std::shared_ptr<const Scope>& scope) {
    auto manager = std::make_shared<ContainerManager>();
    // Set before any Container receives the manager, so no service can be resolved under another
    // default.
    manager->setDefaultScope(scope);
    return manager;
}

}  // namespace

const std::shared_ptr<const Scope>& accountScope() {
    static const auto* scope = new std::shared_ptr<const Scope>(Scope::makeCached());
    return *scope;
}

const std::shared_ptr<const Scope>& userScope() {
    static const auto* scope = new std::shared_ptr<const Scope>(Scope::makeCached());
    return *scope;
}

const std::shared_ptr<const Scope>& sharedCachedScope() {
    static const auto* scope = new std::shared_ptr<const Scope>(Scope::makeCached());
    return *scope;
}

AccountContainer::AccountContainer(std::string accountIdentifier, std::string userIdentifier)
    : accountIdentifier_(std::move(accountIdentifier)),
      userIdentifier_(std::move(userIdentifier)),
      container_(managerWithDefaultScope(accountScope())) {
    auto& registry = accountRegistry();
    // Built from the members because the constructor's parameters have already been moved from.
    ContainerKey key{userIdentifier_, accountIdentifier_};
    // Held over both the lookup and the insert, so two threads creating the same pair cannot both
    // find it absent.
    std::lock_guard lock(registry.lock);
    if (registry.keys.contains(key)) {
        UnifiedLogger("com.norvik.core", "AccountContainer")
            .log(OSLogType::fault, "An AccountContainer for " + key.text() +
                                       " already exists. Having duplicate AccountContainers will result in "
                                       "duplicate dependencies being created.");
    }
    // Moves the key only after text() has used it. For a duplicate the insert changes nothing.
    registry.keys.insert(std::move(key));
}

AccountContainer::~AccountContainer() {
    auto& registry = accountRegistry();
    std::lock_guard lock(registry.lock);
    registry.keys.erase(ContainerKey{userIdentifier_, accountIdentifier_});
}

UserContainer::UserContainer(std::string userIdentifier)
    : userIdentifier_(std::move(userIdentifier)), container_(managerWithDefaultScope(userScope())) {
    auto& registry = userRegistry();
    std::lock_guard lock(registry.lock);
    // A second live container for the same user is allowed and not reported.
    registry.keys.insert(userIdentifier_);
}

UserContainer::~UserContainer() {
    auto& registry = userRegistry();
    std::lock_guard lock(registry.lock);
    registry.keys.erase(userIdentifier_);
}

}  // namespace nvk
