#pragma once
// Deleting an item that has to be there. Keychain::remove() succeeds when
// there is no item; a caller that reports a missing item as a failed delete
// reads it first, so the read's not-found error is thrown instead.

#include "nvk/Keychain.h"

#include <string>

namespace nvk {

inline void removeExistingItem(const Keychain& keychain, const std::string& key) {
    (void)keychain.data(key);
    keychain.remove(key);
}

}  // namespace nvk
