/*
 * Supplies the log and analytics context that ties an account's events to its workspace. The log
 * and analytics context factories capture just the workspace id as text. The analytics factory
 * also needs the container, so it rebuilds a handle from the manager and resolves its context
 * provider through that.
 */
#include "nvk/AccountContextRegistrations.h"

namespace nvk {

namespace {

// Hands out one context fixed at construction. The interface returns an optional, but here it is
// always filled.
class AccountAnalyticsContextProvider final : public AnalyticsContextProviding {
public:
    explicit AccountAnalyticsContextProvider(AnalyticsContext context) : context_(std::move(context)) {}
    std::optional<AnalyticsContext> analyticsContext() const override { return context_; }

private:
    std::optional<AnalyticsContext> context_;
};

}  // namespace

Factory<std::shared_ptr<const LogContextProviding>> logContextProviderRegistration(const AccountContainer& container) {
    // Copied out first so that the factory holds its own string and no reference to the container.
    const std::string workspaceID = container.accountIdentifier();
    return Factory<std::shared_ptr<const LogContextProviding>>(
        container.container(), "logContextProvider", [workspaceID]() -> std::shared_ptr<const LogContextProviding> {
            LogContext context;
            context.additionalAttributes = LogAttributes{{"account_id", workspaceID}};
            return std::make_shared<DefaultLogContextProvider>(std::move(context));
        });
}

namespace {

// Takes a plain Container and the id so that the analytics factory, which has no AccountContainer
// at hand when it runs, can form the same registration under the same name.
Factory<std::shared_ptr<const AnalyticsContextProviding>> analyticsContextProviderIn(const Container& container,
                                                                                    const std::string& workspaceID) {
    return Factory<std::shared_ptr<const AnalyticsContextProviding>>(
        container, "analyticsContextProvider",
        [workspaceID]() -> std::shared_ptr<const AnalyticsContextProviding> {
            AnalyticsContext context;
            context.additionalUserProperties = EventProperties{{"workspace_id", workspaceID}};
            return std::make_shared<AccountAnalyticsContextProvider>(std::move(context));
        });
}

}  // namespace

Factory<std::shared_ptr<const AnalyticsContextProviding>> analyticsContextProviderRegistration(
    const AccountContainer& container) {
    return analyticsContextProviderIn(container.container(), container.accountIdentifier());
}

MainActorRegistration<std::shared_ptr<const AnalyticsProtocol>> analyticsRegistration(const AccountContainer& container) {
    // The container keeps the wrapper, so the factory reaches the container
    // weakly (AccountContainerRegistrations.h).
    const std::weak_ptr<ContainerManager> manager = container.container().managerPointer();
    return mainActorRegistration<std::shared_ptr<const AnalyticsProtocol>>(
        container.container(), "analytics",
        [manager, workspaceID = container.accountIdentifier()]() -> std::shared_ptr<const AnalyticsProtocol> {
            const auto owner = manager.lock();
            if (!owner) return nullptr;
            // The trailing call resolves the context provider at once, while owner still keeps the
            // manager alive.
            return std::make_shared<DefaultAnalytics>(analyticsContextProviderIn(Container(owner), workspaceID)());
        });
}

}  // namespace nvk
