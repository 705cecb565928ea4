/*
 * Follows one user repository's current user and keeps a matching pair of log and analytics
 * contexts ready behind a single lock. make() subscribes to the publisher and feeds setContext(),
 * which builds both contexts first and then swaps them in together, while the two getters copy out
 * of the stored snapshot. The registrations below tie the provider to a user's container and pass
 * it to the analytics object.
 */
#include "nvk/UserAnalyticsLogContextProvider.h"

#include "nvk/Map.h"
#include "nvk/Sink.h"

namespace nvk {

std::shared_ptr<UserAnalyticsLogContextProvider> UserAnalyticsLogContextProvider::make(
    const std::shared_ptr<UserRepository>& userRepository) {
    auto provider = std::make_shared<UserAnalyticsLogContextProvider>();
    const std::weak_ptr<UserAnalyticsLogContextProvider> weak = provider;
    // The user is cut down to id and email before duplicates are removed, so a change to another
    // field, such as the full name, gives an equal Context and rebuilds nothing.
    auto contexts = removeDuplicates(map(userRepository->currentUserPublisher(), [](const std::optional<User>& user) {
        return user ? std::optional<Context>(Context{user->id.rawValue(), user->email}) : std::nullopt;
    }));
    // The subscription sits in the provider's own bag_, so a strong capture here would form a
    // cycle and keep the provider alive for good.
    sink(std::move(contexts), [weak](const std::optional<Context>& context) {
        if (const auto self = weak.lock()) self->setContext(context);
    }).store(provider->bag_);
    return provider;
}

void UserAnalyticsLogContextProvider::setContext(const std::optional<Context>& context) {
    // Stays empty when there is no context, so the swap below then clears both halves:
    // logContext() returns null and analyticsContext() returns nullopt.
    Snapshot snapshot;
    if (context) {
        LogContext log;
        log.userIdentityOverride = LogUserIdentity{context->id, context->email, std::nullopt};
        log.statscLowCardinalityUserInfo.emplace(std::string(User::StatscLowCardinalityUserInfoKeys::isLoggedIn),
                                                 StatscTagValue(true));
        // Sharing an immutable object lets logContext() copy just a pointer under the lock, and a
        // reader can go on using the old context after a swap.
        snapshot.log = std::make_shared<const LogContext>(std::move(log));
        AnalyticsContext analytics;
        analytics.userIdentityOverride = AnalyticsUserIdentity{context->id, context->email, std::nullopt};
        snapshot.analytics = std::move(analytics);
    }
    // The old snapshot is released after the lock.
    [[maybe_unused]] auto old = contextLock_.withLock([&](Snapshot& stored) { return std::exchange(stored, std::move(snapshot)); });
}

std::shared_ptr<const LogContext> UserAnalyticsLogContextProvider::logContext() const {
    return contextLock_.withLock([](const Snapshot& stored) { return stored.log; });
}

std::optional<AnalyticsContext> UserAnalyticsLogContextProvider::analyticsContext() const {
    return contextLock_.withLock([](const Snapshot& stored) { return stored.analytics; });
}

MainActorRegistration<std::shared_ptr<AnalyticsLogContextProviding>> analyticsLogContextProviderRegistration(
    const UserContainer& container) {
    // The factory captures a weak pointer and the id instead of the container, so the registration
    // does not keep its manager alive.
    const std::weak_ptr<ContainerManager> manager = container.container().managerPointer();
    const UserID id = userID(container);
    return mainActorRegistration<std::shared_ptr<AnalyticsLogContextProviding>>(
        container.container(), "analyticsLogContextProvider",
        [manager, id]() -> std::shared_ptr<AnalyticsLogContextProviding> {
            const auto owner = manager.lock();
            // Once the manager is gone the factory yields a null provider.
            if (!owner) return nullptr;
            auto repository = mainActorValue(userRepositoryFactoryRegistration(Container(owner), id));
            return UserAnalyticsLogContextProvider::make(repository);
        });
}

MainActorRegistration<std::shared_ptr<const AnalyticsProtocol>> userAnalyticsRegistration(const UserContainer& container) {
    // The wrapper holds the provider's wrapper, taken when this registration
    // is resolved.
    const auto providerWrapper = analyticsLogContextProviderRegistration(container).resolve();
    return mainActorRegistration<std::shared_ptr<const AnalyticsProtocol>>(
        container.container(), "analytics", [providerWrapper]() -> std::shared_ptr<const AnalyticsProtocol> {
            // The provider is asked for when this factory runs, not when the registration is made.
            return std::make_shared<DefaultAnalytics>(providerWrapper->value());
        });
}

std::shared_ptr<const AnalyticsProtocol> analytics(const UserContainerProviding& provider) {
    return mainActorValue(userAnalyticsRegistration(*provider.userContainer()));
}

}  // namespace nvk
