#pragma once
// The sealed one-file-per-item store (`EncryptedObjectLoader`): the same
// contract, file naming and decoding-failure policy as the plain loader
// (nvk/UnencryptedObjectLoader.h), but every file is the item's binary
// property list sealed with AES-GCM: nonce (12) ‖ ciphertext ‖ tag (16),
// a fresh nonce per write, no header or key identifier (nvk/AESGCM.h). A
// file opens only with the key that sealed it.
//
// The key is 32 raw bytes kept in a key store under one entry name. The
// initializer reads it; only when the store answers that the entry does not
// exist is a new key generated and saved (a refused save fails with
// unableToSaveKey). Any other read failure (a locked keychain, no keychain
// service) is thrown from the initializer, so a passing failure never
// replaces the real key and strands every file sealed with it.
//
// deleteAllItems() deletes the key entry first (also when the directory
// cannot be listed: that listing error is thrown then), and drops the key
// from every copy of the loader; then it removes the files. The next write
// generates and saves a fresh key, so what is written afterwards opens in
// later launches.
//
// Reading a file: missing (4/260) is no item; a file that is too short, was
// sealed with another key or was altered meets the policy and its error is
// thrown (CryptoKitError); so does a file above the read bound (the error
// fileReadTooLarge, 263); a file that opens but does not decode meets the
// policy and gives no item. Main-thread use of persist and loadItems is
// reported when assertOnMainThreadAccess is true.
//
// A keychain as key store: nvk/KeychainEncryptionKeyStore.h.

#include "nvk/ItemFiles.h"
#include "nvk/UnqualifiedTypeName.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// Where a loader keeps its key (`ObjectLoaderEncryptionKeyStore`).
class ObjectLoaderEncryptionKeyStore {
public:
    virtual ~ObjectLoaderEncryptionKeyStore() = default;
    // The entry's bytes, or none when the store holds no such entry; any
    // other failure to read is thrown.
    virtual std::optional<std::string> getEntry(const std::string& name) const = 0;
    // Adds the entry or replaces its bytes; false when the store refused.
    virtual bool setEntry(const std::string& bytes, const std::string& name) const = 0;
    // False when the store reported an error.
    virtual bool deleteEntry(const std::string& name) const = 0;
};

// `EncryptedObjectLoader.Error`.
struct EncryptedObjectLoaderError {
    enum class Code { unableToSaveKey, unableToDeleteKey, encryptionFailed };
    static constexpr std::string_view errorDomain = "ObjectLoader.EncryptedObjectLoader.Error";
    Code code;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    friend bool operator==(const EncryptedObjectLoaderError&, const EncryptedObjectLoaderError&) = default;
};

template <class Item>
    requires Codable<Item> && FilenameConvertible<ItemID<Item>>
class EncryptedObjectLoader final : public object_loader::ItemFilesLoader<Item> {
public:
    using Error = EncryptedObjectLoaderError;

    // Throws EncryptedObjectLoaderError (unableToSaveKey) or the key
    // store's read failure.
    EncryptedObjectLoader(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                          std::shared_ptr<const ObjectLoaderEncryptionKeyStore> keyStore, std::string keyName,
                          bool assertOnMainThreadAccess)
        : object_loader::ItemFilesLoader<Item>(object_loader::makeSealedItemFiles(
              directory, std::move(policy), std::move(keyStore), std::move(keyName), assertOnMainThreadAccess,
              unqualifiedTypeName<Item>())) {}
};

}  // namespace nvk
