/*
 * Turns a registration into a product by choosing the factory, then the scope, then the slot that
 * holds the result. Overrides, the default scope and cached products belong to one manager and sit
 * behind its mutex, while singleton slots live in one store for the whole process with its own
 * mutex. Factories run after both of these locks are released, so they may resolve other
 * registrations. Changing or removing an override also drops the products held for that key and
 * type, so that the next resolution runs the factory now in effect.
 */
#include "nvk/Container.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace nvk {

namespace {

using RegistrationKey = std::pair<std::string, std::type_index>;
using CacheKey = std::tuple<std::uint64_t, std::string, std::type_index>;

// Where one scoped product lives. The slot's own mutex guards the first
// factory call, so concurrent first resolvers wait for one product without
// any container-wide lock being held.
struct Slot {
    std::mutex mutex;
    std::optional<std::any> product;
};

// A product is stored only once make returns, so a factory that throws leaves the slot empty and
// the next caller tries again. Each caller gets a copy of the held any. make must not lead back to
// the same slot, because its mutex is held during the call and is not recursive.
std::any fill(Slot& slot, const std::function<std::any()>& make) {
    std::lock_guard guard(slot.mutex);
    if (!slot.product) slot.product.emplace(make());
    return *slot.product;
}

struct SingletonStore {
    std::mutex mutex;
    // Slots are shared so that a resolver can finish with the one it fetched even after the store
    // has dropped it.
    std::map<RegistrationKey, std::shared_ptr<Slot>> slots;

    std::shared_ptr<Slot> slot(const RegistrationKey& key) {
        std::lock_guard guard(mutex);
        auto& entry = slots[key];
        if (!entry) entry = std::make_shared<Slot>();
        return entry;
    }
    // Returns the removed slot so that its product dies outside the lock.
    std::shared_ptr<Slot> take(const RegistrationKey& key) {
        std::lock_guard guard(mutex);
        const auto found = slots.find(key);
        if (found == slots.end()) return nullptr;
        auto taken = std::move(found->second);
        slots.erase(found);
        return taken;
    }
};

SingletonStore& singletons() {
    static SingletonStore* store = new SingletonStore;  // outlives every static user
    return *store;
}

}  // namespace

struct ContainerManager::State {
    mutable std::mutex mutex;
    std::shared_ptr<const Scope> defaultScope;
    std::map<RegistrationKey, std::function<std::any()>> overrides;
    std::map<CacheKey, std::shared_ptr<Slot>> cache;

    // Returns the removed slots so that their products die outside the lock.
    std::vector<std::shared_ptr<Slot>> takeCached(const std::string& key, std::type_index type) {
        std::vector<std::shared_ptr<Slot>> taken;
        // The scope identifier comes first in CacheKey, so entries for one key and type are
        // scattered across scopes and the whole map has to be scanned.
        for (auto it = cache.begin(); it != cache.end();) {
            if (std::get<1>(it->first) == key && std::get<2>(it->first) == type) {
                taken.push_back(std::move(it->second));
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

ContainerManager::ContainerManager() : state_(std::make_shared<State>()) {}
ContainerManager::~ContainerManager() = default;

std::shared_ptr<const Scope> ContainerManager::defaultScope() const {
    std::lock_guard guard(state_->mutex);
    return state_->defaultScope;
}

void ContainerManager::setDefaultScope(std::shared_ptr<const Scope> scope) {
    std::lock_guard guard(state_->mutex);
    state_->defaultScope = std::move(scope);
}

// The default scope survives a reset, and singletons are untouched because they belong to the
// process rather than to a manager.
void ContainerManager::reset() {
    std::map<RegistrationKey, std::function<std::any()>> overrides;
    std::map<CacheKey, std::shared_ptr<Slot>> cache;
    {
        std::lock_guard guard(state_->mutex);
        overrides.swap(state_->overrides);
        cache.swap(state_->cache);
    }
    // Products and factories are destroyed here, with no lock held.
}

void ContainerManager::resetCache() {
    std::map<CacheKey, std::shared_ptr<Slot>> cache;
    std::lock_guard guard(state_->mutex);
    cache.swap(state_->cache);
    // The lock guard is destroyed before cache, so products die unlocked.
}

void ContainerManager::resetSingletons() {
    std::map<RegistrationKey, std::shared_ptr<Slot>> slots;
    {
        std::lock_guard guard(singletons().mutex);
        slots.swap(singletons().slots);
    }
}

std::any ContainerManager::resolve(const detail::Registration& registration) const {
    std::function<std::any()> make;
    std::shared_ptr<const Scope> scope;
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(state_->mutex);
        const auto found = state_->overrides.find(RegistrationKey{registration.key, registration.type});
        // An override wins over the registered factory. The chosen one is copied, so it can be
        // called after unlocking even if another thread replaces the override meanwhile.
        make = found != state_->overrides.end() ? found->second : registration.make;
        // The registration's own scope wins over the manager's default. If both are null, no slot
        // is used and the factory runs on every call.
        scope = registration.scope ? registration.scope : state_->defaultScope;
        if (scope && !scope->isSingleton()) {
            auto& entry = state_->cache[CacheKey{scope->identifier(), registration.key, registration.type}];
            if (!entry) entry = std::make_shared<Slot>();
            slot = entry;
        }
    }
    if (!scope) return make();
    // The manager's mutex is already released here, so it is never held together with the
    // singleton store's.
    if (scope->isSingleton()) slot = singletons().slot(RegistrationKey{registration.key, registration.type});
    return fill(*slot, make);
}

void ContainerManager::registerOverride(const std::string& key, std::type_index type,
                                        std::function<std::any()> make) {
    std::function<std::any()> previous;
    {
        std::lock_guard guard(state_->mutex);
        auto& entry = state_->overrides[RegistrationKey{key, type}];
        previous = std::exchange(entry, std::move(make));
    }
    resetProduct(key, type);
}

void ContainerManager::removeOverride(const std::string& key, std::type_index type) {
    {
        std::lock_guard guard(state_->mutex);
        state_->overrides.erase(RegistrationKey{key, type});
    }
    resetProduct(key, type);
}

void ContainerManager::resetProduct(const std::string& key, std::type_index type) {
    std::vector<std::shared_ptr<Slot>> taken;
    {
        std::lock_guard guard(state_->mutex);
        taken = state_->takeCached(key, type);
    }
    // The singleton slot is shared by the process, so other containers using this key and type
    // build a new product too. A null result from take() is harmless in the vector.
    taken.push_back(singletons().take(RegistrationKey{key, type}));
}

Container::Container() : manager_(std::make_shared<ContainerManager>()) {}
Container::Container(std::shared_ptr<ContainerManager> manager) : manager_(std::move(manager)) {}

const Container& Container::shared() {
    static const Container* container = new Container;  // outlives every static user
    return *container;
}

}  // namespace nvk
