#include "nvk/AccountFeatureFlagManagerMemory.h"

#include "nvk/Concatenate.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"
#include "nvk/ReceiveOn.h"
#include "nvk/SharedFeatureFlags.h"

namespace nvk {

// Named after the file: the library is built in unity units.
namespace account_flag_memory_cpp {
// Fixed places, so gate records read the same on every client.
constexpr std::string_view kMemoryFile = "Account/AccountFeatureFlagManager+Memory";
}  // namespace account_flag_memory_cpp

bool isMemoryAvailable(const AccountFeatureFlagManager& manager) {
    const LogCallSite site(account_flag_memory_cpp::kMemoryFile, 6, "isMemoryAvailable");
    return manager.isEnabled(AccountFeatureFlag{AccountFeatureFlagKey::memoryAvailable, false, false}, site) &&
           torvanelEnabledFlag().isEnabled(site);
}

bool isQuellbarnAvailable(const AccountFeatureFlagManager& manager) {
    return manager.isEnabled(AccountFeatureFlag{AccountFeatureFlagKey::quellbarn, false, false},
                             LogCallSite(account_flag_memory_cpp::kMemoryFile, 10, "isQuellbarnAvailable"));
}

AnyPublisher<bool, Never> isMemoryAvailablePublisher(const AccountFeatureFlagManager& manager) {
    auto updates = receiveOn(manager.featureFlagsUpdatedPublisher(), MainExecutor::shared());
    return eraseToAnyPublisher(
        removeDuplicates(map(prepend(std::move(updates), Void{}), [](const Void&) { return false; })));
}

}  // namespace nvk
