#pragma once
// The account container's log and analytics contexts: every record and
// event made through them carries the account's workspace ID.

#include "nvk/DefaultAnalytics.h"
#include "nvk/Factory.h"
#include "nvk/LogContext.h"
#include "nvk/Scopes.h"

#include <memory>

namespace nvk {

// "logContextProvider": additional attributes exactly {"account_id": the
// workspace ID}.
Factory<std::shared_ptr<const LogContextProviding>> logContextProviderRegistration(const AccountContainer& container);
// "analyticsContextProvider": additional user properties exactly
// {"workspace_id": the workspace ID}.
Factory<std::shared_ptr<const AnalyticsContextProviding>> analyticsContextProviderRegistration(
    const AccountContainer& container);
// "analytics": analytics tracking with the container's context.
MainActorRegistration<std::shared_ptr<const AnalyticsProtocol>> analyticsRegistration(const AccountContainer& container);

}  // namespace nvk
