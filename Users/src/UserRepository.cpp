/*
 * Holds one user's profile, starting from the stored copy and refreshing it from the service.
 * refreshCurrentUser() runs at most one request at a time on the main executor and lets later
 * callers join it, while refresh() does the fetch, updates the published value and the store, and
 * sorts failures into absorbed and rethrown ones. The registrations at the end build the
 * repository from the API and the store of the same container.
 */
#include "nvk/UserRepository.h"

#include "nvk/AuthError.h"
#include "nvk/AuthRegistrations.h"
#include "nvk/AuthTokenProvider.h"
#include "nvk/Cancellation.h"
#include "nvk/ErrorClassification.h"
#include "nvk/MainExecutor.h"
#include "nvk/UserEndpoint.h"

namespace nvk {

// The stored user is read from the parameter before the parameter is moved away. Members are
// initialised in declaration order, so currentUser_ has to stay declared ahead of dependencies_.
DefaultUserRepository::DefaultUserRepository(DefaultUserRepositoryDependencies dependencies)
    : currentUser_(dependencies.currentUserStore()->lastCurrentUser()), dependencies_(std::move(dependencies)) {}

DefaultUserRepository::~DefaultUserRepository() {
    // The task holds the repository weakly and could otherwise run on after it is gone.
    if (refreshCurrentUserTask_) refreshCurrentUserTask_->cancel();
}

AnyPublisher<std::optional<User>, Never> DefaultUserRepository::currentUserPublisher() const {
    return eraseToAnyPublisher(currentUser_);
}

AnyPublisher<bool, Never> DefaultUserRepository::isRefreshingUserPublisher() const {
    return eraseToAnyPublisher(isRefreshingUser_);
}

void DefaultUserRepository::setCurrentUser(const std::optional<User>& user) {
    // An equal value is not sent again, so a refresh that brings nothing new does not wake
    // subscribers.
    if (currentUser_.value() != user) currentUser_.send(user);
}

// The first caller starts the task and cleans up after it; callers that arrive meanwhile wait for
// the same task and get the same failure if it throws.
Async<void> DefaultUserRepository::refreshCurrentUser() {
    auto& main = MainExecutor::shared();
    co_await main.hop();
    // A waiting caller keeps the repository alive until its wait ends.
    const auto self = shared_from_this();
    if (refreshCurrentUserTask_) {
        // Copied because the first caller resets the member when the task ends, possibly while
        // this caller is still suspended on it.
        const auto joined = *refreshCurrentUserTask_;
        (void)co_await joined.value();
        co_return;
    }
    Task<std::optional<User>> task(
        TaskOptions{.name = "refreshCurrentUser", .executor = main},
        [weak = std::weak_ptr<DefaultUserRepository>(self), api = dependencies_.accountAgnosticAPI(),
         store = dependencies_.currentUserStore()]() { return refresh(weak, api, store); });
    // Stored before the first wait on the task, so another call that gets the main executor during
    // the wait finds it and joins.
    refreshCurrentUserTask_ = task;
    isRefreshingUser_.send(true);
    // Carries the failure out of the handler, since a coroutine may not co_await inside a catch
    // block and the cleanup needs a hop first.
    ErrorPtr failure;
    try {
        (void)co_await task.value();
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await main.hop();
    // Cleared before false is published, so a subscriber that reacts by refreshing starts a new
    // task instead of joining the finished one.
    refreshCurrentUserTask_.reset();
    isRefreshingUser_.send(false);
    if (failure) failure->raise();
}

// Takes its dependencies as arguments and locks the repository just for the moment of an update,
// so a running request does not extend the repository's life.
Async<std::optional<User>> DefaultUserRepository::refresh(std::weak_ptr<DefaultUserRepository> repository,
                                                          std::shared_ptr<AccountAgnosticAPI> api,
                                                          std::shared_ptr<CurrentUserStore> store) {
    ErrorPtr failure;
    try {
        const auto response = co_await me(api);
        // Drops an answer that arrived after cancellation, before it reaches the published value
        // or the store. Without this check a late answer could write back the user that
        // clearCurrentUser() has just removed.
        checkCancellation();
        const User user(response);
        if (const auto self = repository.lock()) self->setCurrentUser(user);
        store->setLastCurrentUser(user);
        co_return user;
    } catch (...) {
        failure = toError(std::current_exception());
    }
    // Comes before the sorting below, so cancellations and missing credentials are logged too.
    userLog().error("Error refreshing user", {.error = failure},
                    LogCallSite("Users/UserRepository", __LINE__, "refreshCurrentUser()"));
    // A cancelled refresh ends quietly and leaves the current user as it was.
    if (isCancellation(failure)) co_return std::nullopt;
    // Missing credentials mean nobody is signed in, so the published user is cleared and the
    // caller sees no error. Other failures, such as a server error, go on to the caller and keep
    // the last known user.
    if (const auto* authError = asAuthError(*failure);
        authError && authError->kind == AuthError::Case::noValidCredentialsFound) {
        if (const auto self = repository.lock()) self->setCurrentUser(std::nullopt);
        co_return std::nullopt;
    }
    failure->raise();
}

void DefaultUserRepository::clearCurrentUser() {
    // Cancelling comes first, so that a refresh still waiting for its answer stops at its
    // cancellation check. The published value is not changed here.
    if (refreshCurrentUserTask_) refreshCurrentUserTask_->cancel();
    dependencies_.currentUserStore()->setLastCurrentUser(std::nullopt);
}

MainActorRegistration<std::shared_ptr<AccountAgnosticAPI>> userAccountAgnosticAPIRegistration(
    const UserContainer& container) {
    return userAccountAgnosticAPIRegistration(container.container());
}

MainActorRegistration<std::shared_ptr<AccountAgnosticAPI>> userAccountAgnosticAPIRegistration(
    const Container& container) {
    return mainActorRegistration<std::shared_ptr<AccountAgnosticAPI>>(container, "accountAgnosticAPI", [] {
        const auto provider = std::make_shared<AuthTokenProvider>(mainActorValue(authRegistration()));
        return AccountAgnosticAPI::make(makeSharedRequestMaker(), provider);
    });
}

MainActorRegistration<std::shared_ptr<UserRepository>> userRepositoryFactoryRegistration(const UserContainer& container) {
    return userRepositoryFactoryRegistration(container.container(), UserID(container.userIdentifier()));
}

MainActorRegistration<std::shared_ptr<UserRepository>> userRepositoryFactoryRegistration(const Container& container,
                                                                                        UserID userID) {
    // The container keeps the wrapper, so the wrapper reaches the container
    // weakly.
    const std::weak_ptr<ContainerManager> manager = container.managerPointer();
    return mainActorRegistration<std::shared_ptr<UserRepository>>(
        container, "userRepositoryFactory", [manager, userID]() -> std::shared_ptr<UserRepository> {
            // A null result stands for a container that was released before the repository was
            // asked for.
            const auto owner = manager.lock();
            if (!owner) return nullptr;
            // Wraps the same manager again, so the API and the store come from the container this
            // registration belongs to.
            const Container same(owner);
            auto api = mainActorValue(userAccountAgnosticAPIRegistration(same));
            auto store = currentUserStoreRegistration(same, userID)();
            return std::make_shared<DefaultUserRepository>(
                DefaultUserRepositoryDependencies(std::move(api), std::move(store)));
        });
}

std::shared_ptr<UserRepository> userRepository(const UserContainer& container) {
    return mainActorValue(userRepositoryFactoryRegistration(container));
}

}  // namespace nvk
