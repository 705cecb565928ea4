/*
 * Seals item files with one symmetric key held in a key store, and opens them again. Sealing and
 * opening both ask SealingKey for the key, which comes from memory, else from the store, else is
 * newly generated. Wiping removes the item files first and the key last.
 */
#include "nvk/EncryptedObjectLoader.h"

namespace nvk {

// Only a missing entry gives nullopt. Other keychain errors must propagate: SealingKey::current()
// answers nullopt by saving a new key, which could not open files sealed with the old one.
std::optional<std::string> KeychainEncryptionKeyStore::getEntry(const std::string& name) const {
    try {
        return keychain_.data(name);
    } catch (const KeychainError& error) {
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

namespace object_loader {

SealingKey::SealingKey(std::shared_ptr<const ObjectLoaderEncryptionKeyStore> store, std::string entryName)
    : store_(std::move(store)), entryName_(std::move(entryName)) {}

SymmetricKey SealingKey::current() {
    // Held across lookup, generation and saving, so two threads sharing this object cannot each
    // make a different key.
    std::lock_guard lock(mutex_);
    if (key_) return *key_;
    if (auto stored = store_->getEntry(entryName_)) {
        key_.emplace(std::move(*stored));
        return *key_;
    }
    SymmetricKey fresh = SymmetricKey::generate(256);
    // Saved before it is cached or returned, so nothing is sealed with a key the store refused.
    if (!store_->setEntry(fresh.bytes(), entryName_)) {
        raise(EncryptedObjectLoaderError{EncryptedObjectLoaderError::Code::unableToSaveKey});
    }
    key_ = fresh;
    return fresh;
}

bool SealingKey::deleteStoredKey() {
    std::lock_guard lock(mutex_);
    if (!store_->deleteEntry(entryName_)) return false;
    key_.reset();
    return true;
}

// Leaves the ciphertext in content; the nonce and tag are in the returned frame, and opening needs
// them too.
AESGCM::SealedBoxFrame sealItemInPlace(std::string& content, SealingKey& key) {
    return AESGCM::sealInPlace(content, key.current());
}

std::string openItemFile(const Path& file, std::string_view sealed, SealingKey& key,
                         const ObjectLoaderDecodingFailurePolicy& policy, const Log& log) {
    try {
        return AESGCM::open(sealed, key.current());
    } catch (const CryptoKitError& error) {
        // A key of the wrong size says nothing about the file: keep it.
        if (error.code() != CryptoKitError::incorrectKeySize) removeMalformedItemIfNecessary(policy, file, log);
        throw;
    }
}

void deleteAllSealedItems(const Path& directory, const std::string& fileExtension, SealingKey& key, const Log& log) {
    ErrorPtr last;
    for (const auto& file : itemFilePaths(directory, fileExtension)) {
        try {
            removeItemFile(file);
        } catch (const Error& error) {
            last = error.clone();
        }
    }
    if (!key.deleteStoredKey()) {
        const auto error = makeError(EncryptedObjectLoaderError{EncryptedObjectLoaderError::Code::unableToDeleteKey});
        log.error("Failed to delete key from key store", {.error = error});
        // Replaces an earlier file error: if two removals and the key deletion fail, only the key
        // error is thrown.
        last = error;
    }
    if (last) last->raise();
}

}  // namespace object_loader

}  // namespace nvk
