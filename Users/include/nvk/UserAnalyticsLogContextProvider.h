#pragma once
// The identity that a person's logs and analytics carry: it follows the
// person's repository and answers with the user's ID and e-mail (never the
// name, picture or domain kind) and, for metrics, "ios.user.is_logged_in"
// = true; without a user both answers are absent. The account ID is always
// absent.
//
// The repository publishes on the main executor; the context is kept under
// a lock as shared snapshots, so sinks read it from any thread.

#include "nvk/AnyCancellable.h"
#include "nvk/DefaultAnalytics.h"
#include "nvk/LogContext.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Scopes.h"
#include "nvk/UserManager.h"
#include "nvk/UserRepository.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

// A value answering both context questions.
class AnalyticsLogContextProviding : public AnalyticsContextProviding, public LogContextProviding {};

class UserAnalyticsLogContextProvider final : public AnalyticsLogContextProviding {
public:
    // Subscribes to the repository (main thread); filled at once when the
    // repository has a user.
    static std::shared_ptr<UserAnalyticsLogContextProvider> make(const std::shared_ptr<UserRepository>& userRepository);

    std::shared_ptr<const LogContext> logContext() const override;
    std::optional<AnalyticsContext> analyticsContext() const override;

    UserAnalyticsLogContextProvider() = default;

private:
    struct Context {
        std::string id;
        std::optional<std::string> email;
        friend bool operator==(const Context&, const Context&) = default;
    };
    struct Snapshot {
        std::shared_ptr<const LogContext> log;
        std::optional<AnalyticsContext> analytics;
    };
    void setContext(const std::optional<Context>& context);

    std::vector<AnyCancellable> bag_;
    OSAllocatedUnfairLock<Snapshot> contextLock_;
};

// "analyticsLogContextProvider" of a user container: the provider over the
// container's repository, built on the first main-thread read.
MainActorRegistration<std::shared_ptr<AnalyticsLogContextProviding>> analyticsLogContextProviderRegistration(
    const UserContainer& container);
// "analytics" of a user container: DefaultAnalytics over that provider.
MainActorRegistration<std::shared_ptr<const AnalyticsProtocol>> userAnalyticsRegistration(const UserContainer& container);

// `UserContainerProviding.analytics` (main thread).
std::shared_ptr<const AnalyticsProtocol> analytics(const UserContainerProviding& provider);

}  // namespace nvk
