#pragma once
// The account container's registrations as its products' factories reach
// them. The container caches the products' wrappers, and with them these
// factories, so a factory holds the container's manager weakly (a strong
// hold would keep the container alive through its own products) and the
// account's identifiers by value, never the AccountContainer itself, which
// may be gone while a wrapper or a copy of a registration still resolves.
// A factory that finds the manager gone makes nothing (nullptr).

#include "nvk/AccountDataProvider.h"

#include <memory>

namespace nvk::account_container_registrations {

MainActorRegistration<std::shared_ptr<AccountDataProviderProtocol>> accountDataProviderRegistration(
    const Container& container, const UserWorkspaceID& accountID);
MainActorRegistration<std::shared_ptr<API>> apiRegistration(const Container& container,
                                                           const UserWorkspaceID& accountID);
UserWorkspaceID accountIDOf(const AccountContainer& container);

}  // namespace nvk::account_container_registrations
