#pragma once
// The signed-in persons, their User values and one dependency container per
// person.
//
// DefaultUserManager follows the shared sign-in state ("auth"): the person
// named by the access token's "user_id" claim is signed in. On each change
// of the list of IDs it lists, for every ID, the user it already had, else
// the person's repository's user, else a placeholder; it observes each
// listed person's repository and replaces that person's entry with every
// user the repository publishes. Persons who leave the list stop being
// observed; their containers stay. The list, the subscriptions and their
// handlers live on the main executor; the containers are kept under a lock
// (userContainer and removeUserContainer may be called from any thread;
// a removed container is reset completely after the lock is released).
//
// MockUserManager holds users set from outside and records fetches.

#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Scopes.h"
#include "nvk/Token.h"
#include "nvk/User.h"
#include "nvk/UserRepository.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

class UserManager {
public:
    virtual ~UserManager() = default;
    virtual std::vector<UserID> userIDs() const = 0;
    virtual std::vector<User> users() const = 0;
    virtual AnyPublisher<std::vector<User>, Never> usersPublisher() const = 0;
    virtual std::optional<User> user(const UserID& id) const = 0;
    virtual void removeUserContainer(const UserID& id) = 0;
    // The person's container, created (and kept) when there is none.
    virtual std::shared_ptr<UserContainer> userContainer(const UserID& id) = 0;
};

class UserIDProviding {
public:
    virtual ~UserIDProviding() = default;
    virtual UserID userID() const = 0;
};

class UserContainerProviding {
public:
    virtual ~UserContainerProviding() = default;
    virtual std::shared_ptr<UserContainer> userContainer() const = 0;
};

class UserManagerProviding {
public:
    virtual ~UserManagerProviding() = default;
    virtual std::shared_ptr<UserManager> userManager() const = 0;
};

// The user identifier of a user container, typed.
inline UserID userID(const UserContainer& container) { return UserID(container.userIdentifier()); }

// The containers by user ID, under one lock.
class UserContainerTable {
public:
    std::shared_ptr<UserContainer> containerFor(const UserID& id);
    // The removed container, if there was one.
    std::shared_ptr<UserContainer> remove(const UserID& id);
    std::map<UserID, std::shared_ptr<UserContainer>> takeAll();

private:
    OSAllocatedUnfairLock<std::map<UserID, std::shared_ptr<UserContainer>>> containers_;
};

// Drops every registration, cached instance and the default scope of a
// container.
void resetUserContainerCompletely(const UserContainer& container);

class DefaultUserManager final : public UserManager, public std::enable_shared_from_this<DefaultUserManager> {
public:
    // Main thread: subscribes to the shared container's "auth".
    static std::shared_ptr<DefaultUserManager> make();
    // Main thread: subscribes to the given sign-in state.
    static std::shared_ptr<DefaultUserManager> make(AnyPublisher<std::optional<AuthState>, Never> authStates);

    std::vector<UserID> userIDs() const override;
    std::vector<User> users() const override { return usersSubject_.value(); }
    AnyPublisher<std::vector<User>, Never> usersPublisher() const override;
    std::optional<User> user(const UserID& id) const override;
    void removeUserContainer(const UserID& id) override;
    std::shared_ptr<UserContainer> userContainer(const UserID& id) override { return containers_.containerFor(id); }

    // The IDs a sign-in state lists.
    static std::vector<UserID> userIDs(const std::optional<AuthState>& state);

    DefaultUserManager() = default;

private:
    void handleUserIDsChanged(const std::vector<UserID>& ids);
    void handleUserChanged(const User& user);

    CurrentValueSubject<std::vector<User>> usersSubject_{{}};
    UserContainerTable containers_;
    std::map<UserID, AnyCancellable> userBagByUserID_;
    std::vector<AnyCancellable> bag_;
};

class MockUserManager final : public UserManager {
public:
    enum class RequestType { fetchUsers };

    ~MockUserManager() override;

    std::vector<UserID> userIDs() const override { return userIDs_; }
    void setUserIDs(std::vector<UserID> ids) { userIDs_ = std::move(ids); }
    std::vector<User> users() const override { return usersSubject_.value(); }
    // Sets userIDs to the users' IDs, then publishes the users.
    void setUsers(const std::vector<User>& users);
    AnyPublisher<std::vector<User>, Never> usersPublisher() const override;
    std::optional<User> user(const UserID& id) const override;
    void removeUserContainer(const UserID&) override {}
    std::shared_ptr<UserContainer> userContainer(const UserID& id) override { return containers_.containerFor(id); }

    // Main thread: records the request and returns the present users.
    Async<std::vector<User>> fetchUsers();
    const std::vector<RequestType>& madeRequests() const { return madeRequests_; }

private:
    std::vector<RequestType> madeRequests_;
    std::vector<UserID> userIDs_;
    CurrentValueSubject<std::vector<User>> usersSubject_{{}};
    UserContainerTable containers_;
};

// "userManager": the shared container's singleton wrapper, building
// DefaultUserManager on its first main-thread read.
MainActorRegistration<std::shared_ptr<UserManager>> userManagerRegistration(const Container& container = Container::shared());

// Main thread: container's "userManager" value and its container for
// userID, created when absent.
std::shared_ptr<UserContainer> resolveUserContainer(const UserID& userID,
                                                    const Container& container = Container::shared());
// Main thread: the shared container's user manager.
std::shared_ptr<UserManager> sharedUserManager();

// For a UserIDProviding (main thread): its person's container and
// repository.
std::shared_ptr<UserContainer> userContainer(const UserIDProviding& provider);
std::shared_ptr<UserRepository> userRepository(const UserIDProviding& provider);

// For a type that provides both a user ID and a user manager.
template <class T>
    requires std::derived_from<T, UserIDProviding> && std::derived_from<T, UserManagerProviding>
std::optional<User> user(const T& provider) {
    return provider.userManager()->user(provider.userID());
}

}  // namespace nvk
