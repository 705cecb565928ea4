#pragma once
// What the account flag manager adds for the memory and quellbarn features.

#include "nvk/AccountFeatureFlags.h"
#include "nvk/AnyPublisher.h"

namespace nvk {

// The account's memoryAvailable flag (from the snapshot) and, only when it
// is on, the gate "quorrel-ios-enable-torvanel".
bool isMemoryAvailable(const AccountFeatureFlagManager& manager);
// The account's quellbarn flag (from the snapshot).
bool isQuellbarnAvailable(const AccountFeatureFlagManager& manager);
// False once, at subscription on the subscribing thread, and nothing after:
// every flags-updated notification, moved to the main queue, maps to false
// and is dropped as a repeat. Holds nothing of the manager.
AnyPublisher<bool, Never> isMemoryAvailablePublisher(const AccountFeatureFlagManager& manager);

}  // namespace nvk
