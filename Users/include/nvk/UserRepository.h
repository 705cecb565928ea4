#pragma once
// One person's current User: starts with the keychain's copy, refreshes it
// from the current-user endpoint on request (one request in flight; later
// callers join it), publishes it and whether a refresh runs, and forgets
// the cached copy on request.
//
// DefaultUserRepository is confined to the main executor: every member
// runs there (refreshCurrentUser hops there first) and its publishers
// deliver there. A new subscriber first receives the present value.
//
// Refresh outcomes: a cancellation (the task, or the request) returns
// normally and changes nothing; AuthError noValidCredentialsFound makes
// currentUser absent and returns normally; any other failure is thrown to
// every waiting caller. Each failure is logged as "Error refreshing user".
// The fetched user is assigned only when it differs, and always written to
// the keychain. Releasing the repository cancels a refresh still running.

#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Scopes.h"
#include "nvk/Task.h"
#include "nvk/User.h"

#include <memory>
#include <optional>

namespace nvk {

class UserRepository {
public:
    virtual ~UserRepository() = default;
    virtual std::optional<User> currentUser() const = 0;
    virtual AnyPublisher<std::optional<User>, Never> currentUserPublisher() const = 0;
    virtual bool isRefreshingUser() const = 0;
    virtual AnyPublisher<bool, Never> isRefreshingUserPublisher() const = 0;
    virtual Async<void> refreshCurrentUser() = 0;
    virtual void clearCurrentUser() = 0;
};

class UserRepositoryProviding {
public:
    virtual ~UserRepositoryProviding() = default;
    virtual std::shared_ptr<UserRepository> userRepository() const = 0;
};

// `AccountAgnosticAPIProviding`.
class AccountAgnosticAPIProviding {
public:
    virtual ~AccountAgnosticAPIProviding() = default;
    virtual std::shared_ptr<AccountAgnosticAPI> accountAgnosticAPI() const = 0;
};

struct DefaultUserRepositoryDependencies final : AccountAgnosticAPIProviding, CurrentUserStoreProviding {
    DefaultUserRepositoryDependencies(std::shared_ptr<AccountAgnosticAPI> api, std::shared_ptr<CurrentUserStore> store)
        : api_(std::move(api)), store_(std::move(store)) {}
    std::shared_ptr<AccountAgnosticAPI> accountAgnosticAPI() const override { return api_; }
    std::shared_ptr<CurrentUserStore> currentUserStore() const override { return store_; }

private:
    std::shared_ptr<AccountAgnosticAPI> api_;
    std::shared_ptr<CurrentUserStore> store_;
};

class DefaultUserRepository final : public UserRepository, public std::enable_shared_from_this<DefaultUserRepository> {
public:
    // Reads the store's user once.
    explicit DefaultUserRepository(DefaultUserRepositoryDependencies dependencies);
    ~DefaultUserRepository() override;

    std::optional<User> currentUser() const override { return currentUser_.value(); }
    AnyPublisher<std::optional<User>, Never> currentUserPublisher() const override;
    bool isRefreshingUser() const override { return isRefreshingUser_.value(); }
    AnyPublisher<bool, Never> isRefreshingUserPublisher() const override;
    Async<void> refreshCurrentUser() override;
    void clearCurrentUser() override;

private:
    static Async<std::optional<User>> refresh(std::weak_ptr<DefaultUserRepository> repository,
                                              std::shared_ptr<AccountAgnosticAPI> api,
                                              std::shared_ptr<CurrentUserStore> store);
    void setCurrentUser(const std::optional<User>& user);

    CurrentValueSubject<std::optional<User>> currentUser_;
    CurrentValueSubject<bool> isRefreshingUser_{false};
    DefaultUserRepositoryDependencies dependencies_;
    std::optional<Task<std::optional<User>>> refreshCurrentUserTask_;
};

// "accountAgnosticAPI" of a user container: the person's client, signed
// with the container's authentication service.
MainActorRegistration<std::shared_ptr<AccountAgnosticAPI>> userAccountAgnosticAPIRegistration(
    const UserContainer& container);
MainActorRegistration<std::shared_ptr<AccountAgnosticAPI>> userAccountAgnosticAPIRegistration(
    const Container& container);

// "userRepositoryFactory" of a user container: a wrapper building
// DefaultUserRepository from the container's "accountAgnosticAPI" and
// "currentUserStore" on its first main-thread read.
MainActorRegistration<std::shared_ptr<UserRepository>> userRepositoryFactoryRegistration(const UserContainer& container);
MainActorRegistration<std::shared_ptr<UserRepository>> userRepositoryFactoryRegistration(const Container& container,
                                                                                        UserID userID);

// `UserContainer.userRepository`: main thread.
std::shared_ptr<UserRepository> userRepository(const UserContainer& container);

}  // namespace nvk
