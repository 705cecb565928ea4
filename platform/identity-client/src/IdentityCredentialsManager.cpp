/*
 * Keeps a set of credentials in storage with a copy in memory, and renews it with the refresh
 * token when too little lifetime is left. credentials() answers from the copy if it can; otherwise
 * renewal() starts a task or joins the one in flight, and its waiters share the outcome. One mutex
 * guards the task, the waiter count and the renewal check, another the storage, cache and
 * generation. Where both are held, mutex is taken before storageMutex. The generation decides
 * whether a renewal's answer may still be written.
 */
#include "nvk/IdentityCredentialsManager.h"

#include "nvk/IdentityErrors.h"
#include "nvk/Task.h"

#include <cstdint>

namespace nvk::identity {

namespace {

using ManagerCode = CredentialsManagerError::Code;

// Negative once the expiry has passed.
double secondsLeft(const Credentials& credentials, Date now) {
    return (credentials.expiresIn - now).count();
}

}  // namespace

// Held through a shared_ptr that the renewal task copies, so a running renewal can finish after
// the manager is gone.
struct CredentialsManager::Shared {
    Shared(Authentication a, std::string key, std::shared_ptr<CredentialsStorage> s, bool autoRefreshing)
        : authentication(std::move(a)), storeKey(std::move(key)), storage(std::move(s)),
          allowsAutoRefreshing(autoRefreshing) {}

    Authentication authentication;
    std::string storeKey;
    std::shared_ptr<CredentialsStorage> storage;
    bool allowsAutoRefreshing;
    std::mutex mutex;
    // A finished task may stay here until the next renewal replaces it, so being set does not mean
    // running.
    std::optional<Task<Credentials>> inFlight;
    // Callers now waiting in renewal(), the one that started the task included.
    std::size_t waiters = 0;
    std::function<void(const Credentials&)> renewalCheck;

    // The decoded stored set. The storage lock is held across a storage
    // call and the cache update, so the cache never lags a write; readers
    // of a valid cache only copy a pointer under it.
    std::mutex storageMutex;
    // True with a null cache means that storage is known to hold no usable set, and it is not
    // asked again.
    bool cacheValid = false;
    std::shared_ptr<const Credentials> cache;
    // Moves on at every store from outside, clear and revocation (under
    // the storage lock): a renewal stores its answer only while the
    // generation it started in is current.
    std::uint64_t generation = 0;

    std::shared_ptr<const Credentials> stored() {
        std::lock_guard lock(storageMutex);
        if (!cacheValid) {
            auto read = storage->readEntry(storeKey);
            // An entry that does not decode is treated like a missing one.
            auto decoded = read.entry ? Credentials::fromJSON(*read.entry) : std::nullopt;
            cache = decoded ? std::make_shared<const Credentials>(std::move(*decoded)) : nullptr;
            // A failed read is no answer: the next call asks again.
            cacheValid = !read.failed;
        }
        return cache;
    }
    std::uint64_t currentGeneration() {
        std::lock_guard lock(storageMutex);
        return generation;
    }
    void endRenewals() {
        std::lock_guard lock(storageMutex);
        ++generation;
    }
    // The caller must hold storageMutex, which is not recursive. After a failed write the cache is
    // invalid, so the next stored() reads what storage really holds.
    bool storeLocked(const Credentials& credentials) {
        const bool stored = storage->setEntry(credentials.toJSON(), storeKey);
        cacheValid = stored;
        cache = stored ? std::make_shared<const Credentials>(credentials) : nullptr;
        return stored;
    }
    bool store(const Credentials& credentials) {
        std::lock_guard lock(storageMutex);
        // Moves on before the write and even if it fails, so a renewal already running can no
        // longer store its answer.
        ++generation;
        return storeLocked(credentials);
    }
    // A renewal's answer: stored only while no store, clear or revocation
    // came after the renewal began; none when it was dropped.
    std::optional<bool> storeRenewed(const Credentials& credentials, std::uint64_t startedIn) {
        std::lock_guard lock(storageMutex);
        // Test and write share one lock, so no clear can slip in between. A renewal begun in
        // generation 5 finds 6 after a clear() and is dropped. None means dropped, false means
        // that the write failed.
        if (generation != startedIn) return std::nullopt;
        return storeLocked(credentials);
    }
    bool clear() {
        std::lock_guard lock(storageMutex);
        ++generation;
        const bool cleared = storage->deleteEntry(storeKey);
        // If the delete failed, the entry may still exist, so the next read asks storage again.
        cacheValid = cleared;
        cache = nullptr;
        return cleared;
    }
};

CredentialsManager::CredentialsManager(Authentication authentication, std::string storeKey,
                                       std::shared_ptr<CredentialsStorage> storage, bool allowsAutoRefreshing)
    : shared_(std::make_shared<Shared>(std::move(authentication), std::move(storeKey), std::move(storage),
                                       allowsAutoRefreshing)) {}

bool CredentialsManager::store(const Credentials& credentials) { return shared_->store(credentials); }

bool CredentialsManager::clear() { return shared_->clear(); }

std::optional<Credentials> CredentialsManager::stored() const {
    auto current = shared_->stored();
    if (!current) return std::nullopt;
    return *current;
}

void CredentialsManager::setRenewalCheck(std::function<void(const Credentials&)> check) {
    std::lock_guard lock(shared_->mutex);
    shared_->renewalCheck = std::move(check);
}

std::optional<Credentials> CredentialsManager::storedValid(double minTTL) const {
    auto current = shared_->stored();
    // Exactly minTTL seconds left still counts as valid: with 60 left, a minTTL of 60 passes and
    // 61 does not.
    if (!current || secondsLeft(*current, shared_->authentication.now()) < minTTL) return std::nullopt;
    return *current;
}

bool CredentialsManager::canRenew() const {
    auto current = stored();
    return current && current->refreshToken && !current->refreshToken->empty();
}

// Answers without a request: an expired set counts as valid when it could be renewed, so a later
// renewal may still fail.
bool CredentialsManager::hasValid(double minTTL) const {
    auto current = stored();
    if (!current) return false;
    if (secondsLeft(*current, shared_->authentication.now()) >= minTTL) return true;
    return shared_->allowsAutoRefreshing && current->refreshToken && !current->refreshToken->empty();
}

Async<Credentials> CredentialsManager::credentials(std::optional<std::string> scope, double minTTL,
                                                   Parameters parameters, Headers headers) {
    auto current = shared_->stored();
    if (!current) throw CredentialsManagerError(ManagerCode::noCredentials);
    // Scopes are compared as plain text, so the same words in another order count as a change. A
    // stored set without a scope differs from any requested one.
    const bool scopeChanged = scope && (!current->scope || *current->scope != *scope);
    if (!scopeChanged && secondsLeft(*current, shared_->authentication.now()) >= minTTL) co_return *current;
    if (!shared_->allowsAutoRefreshing) throw CredentialsManagerError(ManagerCode::renewNotSupported);
    co_return co_await renewal(std::move(scope), minTTL, std::move(parameters), std::move(headers), false);
}

Async<Credentials> CredentialsManager::renew(Parameters parameters, Headers headers) {
    // Forced: the stored set is renewed however long it would still last. With a minTTL of 0 only
    // an answer that has already expired is refused.
    return renewal(std::nullopt, 0, std::move(parameters), std::move(headers), true);
}

std::size_t CredentialsManager::renewalWaiterCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiters;
}

Async<Credentials> CredentialsManager::renewal(std::optional<std::string> scope, double minTTL, Parameters parameters,
                                               Headers headers, bool force) {
    // The coroutine keeps its own reference, so the state outlives the manager while this call
    // waits.
    auto shared = shared_;
    std::optional<Task<Credentials>> task;
    {
        // Held from the check for a running task to its registration, so two callers cannot both
        // start a grant; with rotation the second would present a spent refresh token. The block
        // ends before the co_await.
        std::lock_guard lock(shared->mutex);
        // A renewal that ended since the caller looked may already have
        // stored what it needs: no second grant for that.
        auto fresh = force ? nullptr : shared->stored();
        if (fresh && !scope && secondsLeft(*fresh, shared->authentication.now()) >= minTTL) co_return *fresh;
        if (shared->inFlight && !shared->inFlight->isFinished()) {
            // A joining caller gets the outcome of the running grant, made with the scope, minimum
            // lifetime, parameters and headers of the caller that started it.
            task = shared->inFlight;
        } else {
            auto operation = [shared, scope, minTTL, parameters, headers]() -> Async<Credentials> {
                // Read before the credentials. In the other order, a store between the two reads
                // would go unnoticed, and an answer for the old set could overwrite the new one.
                const auto startedIn = shared->currentGeneration();
                auto current = shared->stored();
                if (!current) throw CredentialsManagerError(ManagerCode::noCredentials);
                if (!current->refreshToken || current->refreshToken->empty()) {
                    throw CredentialsManagerError(ManagerCode::noRefreshToken);
                }
                ErrorPtr failure;
                std::optional<Credentials> renewed;
                try {
                    renewed = co_await shared->authentication.renew(*current->refreshToken, scope, parameters, headers);
                } catch (...) {
                    failure = toError(std::current_exception());
                }
                if (failure) {
                    // Cancellation passes on unchanged, so callers can tell it from a refused
                    // renewal.
                    if (failure->representsCancellation()) failure->raise();
                    throw CredentialsManagerError(ManagerCode::renewFailed, failure);
                }
                // An answer may leave out the refresh token or the ID token; the previous ones are
                // carried over, or storing the answer would lose them.
                if (!renewed->refreshToken || renewed->refreshToken->empty()) renewed->refreshToken = current->refreshToken;
                if (renewed->idToken.empty()) renewed->idToken = current->idToken;
                std::function<void(const Credentials&)> check;
                {
                    std::lock_guard checkLock(shared->mutex);
                    // Copied out so the check runs without the lock and may itself call methods
                    // that take it.
                    check = shared->renewalCheck;
                }
                // If the check throws, the renewal ends here and the answer is not stored.
                if (check) check(*renewed);
                // Stored before the lifetime check: with rotation the used
                // refresh token is spent, so dropping the answer would lose
                // the sign-in.
                const auto stored = shared->storeRenewed(*renewed, startedIn);
                // Signed out (or signed in anew) meanwhile: the answer
                // belongs to credentials that are gone.
                if (!stored) throw CancellationError();
                if (!*stored) throw CredentialsManagerError(ManagerCode::storeFailed);
                // With a minTTL of 7,200 and a new lifetime of 3,600 this throws, yet the new set
                // is stored and a later call asking for less gets it.
                if (secondsLeft(*renewed, shared->authentication.now()) < minTTL) {
                    throw CredentialsManagerError(ManagerCode::largeMinTTL);
                }
                co_return std::move(*renewed);
            };
            task.emplace(TaskOptions{.name = "CredentialsManager.renew"}, std::move(operation));
            shared->inFlight = task;
        }
        ++shared->waiters;
    }
    std::optional<Credentials> renewed;
    ErrorPtr failure;
    try {
        renewed.emplace(co_await task->value());
    } catch (...) {
        // Kept instead of leaving at once, so the waiter count goes down on failure as well.
        failure = toError(std::current_exception());
    }
    {
        std::lock_guard lock(shared->mutex);
        --shared->waiters;
    }
    if (failure) failure->raise();
    co_return std::move(*renewed);
}

Async<void> CredentialsManager::revoke(Headers headers) {
    // A renewal that answers while the revocation runs must not bring the
    // credentials back.
    shared_->endRenewals();
    auto current = stored();
    if (current && current->refreshToken && !current->refreshToken->empty()) {
        ErrorPtr failure;
        try {
            co_await shared_->authentication.revoke(*current->refreshToken, std::move(headers));
        } catch (...) {
            failure = toError(std::current_exception());
        }
        if (failure) {
            // On either throw the stored set stays, so the revocation can be tried again.
            if (failure->representsCancellation()) failure->raise();
            throw CredentialsManagerError(ManagerCode::revokeFailed, failure);
        }
    }
    // Reached after a successful revocation, or at once when there was no refresh token to revoke.
    if (!clear()) throw CredentialsManagerError(ManagerCode::storeFailed);
}

}  // namespace nvk::identity
