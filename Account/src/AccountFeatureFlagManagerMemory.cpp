#include "nvk/AccountFeatureFlagManagerMemory.h"

#include "nvk/Concatenate.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/ReceiveOn.h"
#include "nvk/SharedFeatureFlags.h"

namespace nvk {

namespace {
// Fixed places, so gate records read the same on every client.
constexpr std::string_view kMemoryFile = "Account/AccountFeatureFlagManager+Memory";
}  // namespace

bool isMemoryAvailable(const AccountFeatureFlagManager& manager) {
    const LogCallSite site(kMemoryFile, 6, "isMemoryAvailable");
    return manager.isEnabled(AccountFeatureFlag{AccountFeatureFlagKey::memoryAvailable, false, false}, site) &&
           torvanelEnabledFlag().isEnabled(site);
}

bool isQuellbarnAvailable(const AccountFeatureFlagManager& manager) {
    return manager.isEnabled(AccountFeatureFlag{AccountFeatureFlagKey::quellbarn, false, false},
                             LogCallSite(kMemoryFile, 10, "isQuellbarnAvailable"));
}

AnyPublisher<bool, Never> isMemoryAvailablePublisher(const AccountFeatureFlagManager& manager) {
    auto updates = receiveOn(manager.featureFlagsUpdatedPublisher(), MainExecutor::shared());
    return eraseToAnyPublisher(
        removeDuplicates(map(prepend(std::move(updates), Void{}), [](const Void&) { return false; })));
}

}  // namespace nvk
