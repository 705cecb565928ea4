#pragma once
// One codable value kept in the keychain under one key, as a property list
// (binary by default). get() answers none for a missing item and throws
// every other failure, of the read or of decoding; set() with none and
// remove() delete the item, and fail with the keychain's item-not-found
// error when there is none (this keychain deletes a missing item silently,
// so the item is looked for first).
// A plain value; concurrent writers of one key race at the keychain.

#include "nvk/Keychain.h"
#include "nvk/KeychainItemDeletion.h"
#include "nvk/PropertyListCoders.h"

#include <optional>
#include <string>
#include <utility>

namespace nvk {

template <class Value>
class KeychainValueStore {
public:
    KeychainValueStore(Keychain keychain, std::string key, PropertyListEncoder encoder = {},
                       PropertyListDecoder decoder = {})
        : keychain_(std::move(keychain)), key_(std::move(key)), encoder_(std::move(encoder)),
          decoder_(std::move(decoder)) {}

    std::optional<Value> get() const {
        std::string data;
        try {
            data = keychain_.data(key_);
        } catch (const KeychainError& error) {
            if (error.isItemNotFound()) return std::nullopt;
            throw;
        }
        return decoder_.template decode<Value>(data);
    }

    void set(const std::optional<Value>& value) const {
        if (!value) return remove();
        keychain_.setData(encoder_.encode(*value), key_);
    }

    void remove() const { removeExistingItem(keychain_, key_); }

    const std::string& key() const { return key_; }
    const Keychain& keychain() const { return keychain_; }

private:
    Keychain keychain_;
    std::string key_;
    PropertyListEncoder encoder_;
    PropertyListDecoder decoder_;
};

}  // namespace nvk
