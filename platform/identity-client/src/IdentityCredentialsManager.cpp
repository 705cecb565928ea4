#include "nvk/IdentityCredentialsManager.h"

#include "nvk/IdentityErrors.h"
#include "nvk/Task.h"

namespace nvk::identity {

namespace {

using ManagerCode = CredentialsManagerError::Code;

double secondsLeft(const Credentials& credentials, Date now) {
    return (credentials.expiresIn - now).count();
}

}  // namespace

struct CredentialsManager::Shared {
    Shared(Authentication a, std::string key, std::shared_ptr<CredentialsStorage> s, bool autoRefreshing)
        : authentication(std::move(a)), storeKey(std::move(key)), storage(std::move(s)),
          allowsAutoRefreshing(autoRefreshing) {}

    Authentication authentication;
    std::string storeKey;
    std::shared_ptr<CredentialsStorage> storage;
    bool allowsAutoRefreshing;
    std::mutex mutex;
    std::optional<Task<Credentials>> inFlight;

    std::optional<Credentials> stored() const {
        auto text = storage->getEntry(storeKey);
        if (!text) return std::nullopt;
        return Credentials::fromJSON(*text);
    }
};

CredentialsManager::CredentialsManager(Authentication authentication, std::string storeKey,
                                       std::shared_ptr<CredentialsStorage> storage, bool allowsAutoRefreshing)
    : shared_(std::make_shared<Shared>(std::move(authentication), std::move(storeKey), std::move(storage),
                                       allowsAutoRefreshing)) {}

bool CredentialsManager::store(const Credentials& credentials) {
    return shared_->storage->setEntry(credentials.toJSON(), shared_->storeKey);
}

bool CredentialsManager::clear() { return shared_->storage->deleteEntry(shared_->storeKey); }

std::optional<Credentials> CredentialsManager::stored() const { return shared_->stored(); }

bool CredentialsManager::canRenew() const {
    auto current = stored();
    return current && current->refreshToken && !current->refreshToken->empty();
}

bool CredentialsManager::hasValid(double minTTL) const {
    auto current = stored();
    if (!current) return false;
    if (secondsLeft(*current, shared_->authentication.now()) >= minTTL) return true;
    return shared_->allowsAutoRefreshing && current->refreshToken && !current->refreshToken->empty();
}

Async<Credentials> CredentialsManager::credentials(std::optional<std::string> scope, double minTTL,
                                                   Parameters parameters, Headers headers) {
    auto current = stored();
    if (!current) throw CredentialsManagerError(ManagerCode::noCredentials);
    const bool scopeChanged = scope && (!current->scope || *current->scope != *scope);
    if (!scopeChanged && secondsLeft(*current, shared_->authentication.now()) >= minTTL) co_return std::move(*current);
    if (!shared_->allowsAutoRefreshing) throw CredentialsManagerError(ManagerCode::renewNotSupported);
    co_return co_await renewal(std::move(scope), minTTL, std::move(parameters), std::move(headers));
}

Async<Credentials> CredentialsManager::renew(Parameters parameters, Headers headers) {
    return renewal(std::nullopt, 0, std::move(parameters), std::move(headers));
}

Async<Credentials> CredentialsManager::renewal(std::optional<std::string> scope, double minTTL, Parameters parameters,
                                               Headers headers) {
    auto shared = shared_;
    std::optional<Task<Credentials>> task;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->inFlight && !shared->inFlight->isFinished()) {
            task = shared->inFlight;
        } else {
            auto operation = [shared, scope, minTTL, parameters, headers]() -> Async<Credentials> {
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
                    if (failure->representsCancellation()) failure->raise();
                    throw CredentialsManagerError(ManagerCode::renewFailed, failure);
                }
                if (!renewed->refreshToken || renewed->refreshToken->empty()) renewed->refreshToken = current->refreshToken;
                if (renewed->idToken.empty()) renewed->idToken = current->idToken;
                // Stored before the lifetime check: with rotation the used
                // refresh token is spent, so dropping the answer would lose
                // the sign-in.
                if (!shared->storage->setEntry(renewed->toJSON(), shared->storeKey)) {
                    throw CredentialsManagerError(ManagerCode::storeFailed);
                }
                if (secondsLeft(*renewed, shared->authentication.now()) < minTTL) {
                    throw CredentialsManagerError(ManagerCode::largeMinTTL);
                }
                co_return std::move(*renewed);
            };
            task.emplace(TaskOptions{.name = "CredentialsManager.renew"}, std::move(operation));
            shared->inFlight = task;
        }
    }
    co_return co_await task->value();
}

Async<void> CredentialsManager::revoke(Headers headers) {
    auto current = stored();
    if (current && current->refreshToken && !current->refreshToken->empty()) {
        ErrorPtr failure;
        try {
            co_await shared_->authentication.revoke(*current->refreshToken, std::move(headers));
        } catch (...) {
            failure = toError(std::current_exception());
        }
        if (failure) {
            if (failure->representsCancellation()) failure->raise();
            throw CredentialsManagerError(ManagerCode::revokeFailed, failure);
        }
    }
    if (!clear()) throw CredentialsManagerError(ManagerCode::storeFailed);
}

}  // namespace nvk::identity
