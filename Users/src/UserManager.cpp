/*
 * Keeps the list of signed-in users in step with the auth state and owns one container per user
 * id. Auth states are reduced to id lists, handleUserIDsChanged() rebuilds the user list and the
 * per-user subscriptions from them, and handleUserChanged() patches single entries when a
 * repository reports a new value. Both publish through usersSubject_, which is also where users()
 * and the lookups get their data. A mock with the same interface and the functions that resolve
 * the shared manager follow.
 */
#include "nvk/UserManager.h"

#include "nvk/AuthRegistrations.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/Sink.h"

#include <algorithm>
#include <set>

namespace nvk {

namespace {

std::optional<User> firstUser(const std::vector<User>& users, const UserID& id) {
    const auto found = std::find_if(users.begin(), users.end(), [&](const User& user) { return user.id == id; });
    if (found == users.end()) return std::nullopt;
    return *found;
}

}  // namespace

// Creates the container on first request and returns the same one until remove() or takeAll()
// takes it out of the table.
std::shared_ptr<UserContainer> UserContainerTable::containerFor(const UserID& id) {
    return containers_.withLock([&](auto& containers) {
        // Indexing inserts a null slot for a new id, and the next line fills it under the same
        // lock, so two threads asking for one id cannot end up with two containers.
        auto& slot = containers[id];
        if (!slot) slot = std::make_shared<UserContainer>(id.rawValue());
        return slot;
    });
}

// Hands the container to the caller instead of destroying it here, so its services are not torn
// down while the table is locked. An unknown id gives null.
std::shared_ptr<UserContainer> UserContainerTable::remove(const UserID& id) {
    return containers_.withLock([&](auto& containers) -> std::shared_ptr<UserContainer> {
        const auto found = containers.find(id);
        if (found == containers.end()) return nullptr;
        auto removed = std::move(found->second);
        containers.erase(found);
        return removed;
    });
}

std::map<UserID, std::shared_ptr<UserContainer>> UserContainerTable::takeAll() {
    return containers_.withLock([](auto& containers) { return std::exchange(containers, {}); });
}

void resetUserContainerCompletely(const UserContainer& container) {
    container.manager().reset();
    container.manager().setDefaultScope(nullptr);
}

std::shared_ptr<DefaultUserManager> DefaultUserManager::make() {
    return make(mainActorValue(authRegistration())->authStatePublisher());
}

std::shared_ptr<DefaultUserManager> DefaultUserManager::make(AnyPublisher<std::optional<AuthState>, Never> authStates) {
    auto manager = std::make_shared<DefaultUserManager>();
    const std::weak_ptr<DefaultUserManager> weak = manager;
    // A new auth state that names the same user, for instance after a token change, maps to an
    // equal list and stops here.
    auto lists = removeDuplicates(map(std::move(authStates), [](const std::optional<AuthState>& state) {
        return DefaultUserManager::userIDs(state);
    }));
    // Subscribing has to wait until a shared_ptr owns the manager: handleUserIDsChanged() calls
    // weak_from_this(), which would be empty inside a constructor.
    sink(std::move(lists), [weak](const std::vector<UserID>& ids) {
        if (const auto self = weak.lock()) self->handleUserIDsChanged(ids);
    }).store(manager->bag_);
    return manager;
}

// Gives one id or none. A missing state, token or user id each leads to an empty list, which the
// manager treats as nobody signed in.
std::vector<UserID> DefaultUserManager::userIDs(const std::optional<AuthState>& state) {
    if (!state) return {};
    const auto token = state->tokenValue();
    if (!token) return {};
    if (auto id = token->userID()) return {std::move(*id)};
    return {};
}

std::vector<UserID> DefaultUserManager::userIDs() const {
    std::vector<UserID> ids;
    for (const auto& user : users()) ids.push_back(user.id);
    return ids;
}

AnyPublisher<std::vector<User>, Never> DefaultUserManager::usersPublisher() const {
    return eraseToAnyPublisher(usersSubject_);
}

std::optional<User> DefaultUserManager::user(const UserID& id) const { return firstUser(users(), id); }

void DefaultUserManager::removeUserContainer(const UserID& id) {
    // Reset after the lock is released: the reset destroys services.
    if (const auto removed = containers_.remove(id)) resetUserContainerCompletely(*removed);
}

// Works in three steps: find the tracked ids that are gone, build the next list in the order of
// ids while subscribing to newcomers, then drop old subscriptions and publish. With a tracked and
// ids = {b}, a lands in dropped, b gets a subscription and the published list holds b alone.
void DefaultUserManager::handleUserIDsChanged(const std::vector<UserID>& ids) {
    const std::set<UserID> kept(ids.begin(), ids.end());
    // Collected first and erased later, because erasing from the map inside the range loop would
    // invalidate its iterator.
    std::vector<UserID> dropped;
    for (const auto& [id, subscription] : userBagByUserID_) {
        if (!kept.contains(id)) dropped.push_back(id);
    }
    const auto present = users();
    std::vector<User> next;
    const std::weak_ptr<DefaultUserManager> weak = weak_from_this();
    for (const auto& id : ids) {
        // An entry already in the list wins over the repository's value. A newcomer takes its
        // repository's current user, and a placeholder with the right id fills in when there is
        // none, so next has one entry per id.
        auto user = firstUser(present, id);
        if (!user) user = nvk::userRepository(*userContainer(id))->currentUser();
        next.push_back(user ? std::move(*user) : User::placeholder(id));
        // Replacing an existing subscription would only repeat the initial delivery, so a tracked
        // id keeps the one it has.
        if (userBagByUserID_.contains(id)) continue;
        const auto repository = nvk::userRepository(*userContainer(id));
        // Delivers the repository's present user at once.
        userBagByUserID_[id] = sink(repository->currentUserPublisher(), [weak](const std::optional<User>& changed) {
            if (!changed) return;
            if (const auto self = weak.lock()) self->handleUserChanged(*changed);
        });
    }
    // Ends updates for the dropped users but leaves their containers in the table;
    // removeUserContainer() is the call that takes those out.
    for (const auto& id : dropped) userBagByUserID_.erase(id);
    usersSubject_.send(next);
}

// Replaces the entry in a copy of the list and publishes the whole copy, so the order of users
// stays the same. A user whose id is not listed is logged and not added.
void DefaultUserManager::handleUserChanged(const User& user) {
    auto list = users();
    const auto found = std::find_if(list.begin(), list.end(), [&](const User& listed) { return listed.id == user.id; });
    if (found == list.end()) {
        userLog().warn("Untracked user changed: " + user.id.rawValue(), {},
                       LogCallSite("Users/UserManager", __LINE__, "handleUserChanged(_:)"));
        return;
    }
    *found = user;
    usersSubject_.send(list);
}

MockUserManager::~MockUserManager() {
    // takeAll() empties the table and releases its lock before the first reset runs.
    for (const auto& [id, container] : containers_.takeAll()) resetUserContainerCompletely(*container);
}

void MockUserManager::setUsers(const std::vector<User>& users) {
    std::vector<UserID> ids;
    for (const auto& user : users) ids.push_back(user.id);
    // Set before the send, so a subscriber that reads the ids while handling the new users sees
    // the matching list.
    userIDs_ = std::move(ids);
    usersSubject_.send(users);
}

AnyPublisher<std::vector<User>, Never> MockUserManager::usersPublisher() const {
    return eraseToAnyPublisher(usersSubject_);
}

std::optional<User> MockUserManager::user(const UserID& id) const { return firstUser(users(), id); }

Async<std::vector<User>> MockUserManager::fetchUsers() {
    // The request record is touched after the hop, which keeps its changes on the main executor
    // whatever thread the caller came from.
    co_await MainExecutor::shared().hop();
    madeRequests_.push_back(RequestType::fetchUsers);
    co_return users();
}

MainActorRegistration<std::shared_ptr<UserManager>> userManagerRegistration(const Container& container) {
    return mainActorRegistration<std::shared_ptr<UserManager>>(
               container, "userManager", []() -> std::shared_ptr<UserManager> { return DefaultUserManager::make(); })
        .singleton();
}

std::shared_ptr<UserContainer> resolveUserContainer(const UserID& userID, const Container& container) {
    return mainActorValue(userManagerRegistration(container))->userContainer(userID);
}

std::shared_ptr<UserManager> sharedUserManager() { return mainActorValue(userManagerRegistration()); }

std::shared_ptr<UserContainer> userContainer(const UserIDProviding& provider) {
    return resolveUserContainer(provider.userID());
}

std::shared_ptr<UserRepository> userRepository(const UserIDProviding& provider) {
    return nvk::userRepository(*userContainer(provider));
}

}  // namespace nvk
