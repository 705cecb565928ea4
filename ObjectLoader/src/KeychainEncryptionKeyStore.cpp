/*
 * Maps keychain calls onto key store results: a write or delete turns a KeychainError into false,
 * while a read separates a missing entry from a failed one.
 */
#include "nvk/KeychainEncryptionKeyStore.h"

namespace nvk {

std::optional<std::string> KeychainEncryptionKeyStore::getEntry(const std::string& name) const {
    try {
        return keychain_.data(name);
    } catch (const KeychainError& error) {
        // Other failures must propagate; as nullopt they would look like an absent key.
        if (error.isItemNotFound()) return std::nullopt;
        throw;
    }
}

bool KeychainEncryptionKeyStore::setEntry(const std::string& bytes, const std::string& name) const {
    try {
        keychain_.setData(bytes, name);
        return true;
    } catch (const KeychainError&) {
        return false;
    }
}

bool KeychainEncryptionKeyStore::deleteEntry(const std::string& name) const {
    try {
        keychain_.remove(name);
        return true;
    } catch (const KeychainError&) {
        return false;
    }
}

}  // namespace nvk
