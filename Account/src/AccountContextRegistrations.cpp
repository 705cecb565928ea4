#include "nvk/AccountContextRegistrations.h"

namespace nvk {

namespace {

class AccountAnalyticsContextProvider final : public AnalyticsContextProviding {
public:
    explicit AccountAnalyticsContextProvider(AnalyticsContext context) : context_(std::move(context)) {}
    std::optional<AnalyticsContext> analyticsContext() const override { return context_; }

private:
    std::optional<AnalyticsContext> context_;
};

}  // namespace

Factory<std::shared_ptr<const LogContextProviding>> logContextProviderRegistration(const AccountContainer& container) {
    const std::string workspaceID = container.accountIdentifier();
    return Factory<std::shared_ptr<const LogContextProviding>>(
        container.container(), "logContextProvider", [workspaceID]() -> std::shared_ptr<const LogContextProviding> {
            LogContext context;
            context.additionalAttributes = LogAttributes{{"account_id", workspaceID}};
            return std::make_shared<DefaultLogContextProvider>(std::move(context));
        });
}

Factory<std::shared_ptr<const AnalyticsContextProviding>> analyticsContextProviderRegistration(
    const AccountContainer& container) {
    const std::string workspaceID = container.accountIdentifier();
    return Factory<std::shared_ptr<const AnalyticsContextProviding>>(
        container.container(), "analyticsContextProvider",
        [workspaceID]() -> std::shared_ptr<const AnalyticsContextProviding> {
            AnalyticsContext context;
            context.additionalUserProperties = EventProperties{{"workspace_id", workspaceID}};
            return std::make_shared<AccountAnalyticsContextProvider>(std::move(context));
        });
}

MainActorRegistration<std::shared_ptr<const AnalyticsProtocol>> analyticsRegistration(const AccountContainer& container) {
    const AccountContainer* owner = &container;
    return mainActorRegistration<std::shared_ptr<const AnalyticsProtocol>>(
        container.container(), "analytics", [owner]() -> std::shared_ptr<const AnalyticsProtocol> {
            return std::make_shared<DefaultAnalytics>(analyticsContextProviderRegistration(*owner)());
        });
}

}  // namespace nvk
