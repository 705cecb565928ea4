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
// deleteAllItems() removes the files first, then the key entry, and drops
// the key from every copy of the loader; the next write generates and saves
// a fresh key, so what is written afterwards opens in later launches.
//
// Reading a file: missing (4/260) is no item; a file that is too short, was
// sealed with another key or was altered meets the policy and its error is
// thrown (CryptoKitError); a file that opens but does not decode meets the
// policy and gives no item. Main-thread use of persist and loadItems is
// reported when assertOnMainThreadAccess is true.

#include "nvk/AESGCM.h"
#include "nvk/Keychain.h"
#include "nvk/UnencryptedObjectLoader.h"

#include <memory>
#include <mutex>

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

// A keychain as key store: the item whose account is the entry name, its
// data the raw bytes (Keychain::data / setData). Only itemNotFound reads
// as no entry; a missing item deletes without error.
class KeychainEncryptionKeyStore final : public ObjectLoaderEncryptionKeyStore {
public:
    explicit KeychainEncryptionKeyStore(Keychain keychain) : keychain_(std::move(keychain)) {}
    std::optional<std::string> getEntry(const std::string& name) const override;
    bool setEntry(const std::string& bytes, const std::string& name) const override;
    bool deleteEntry(const std::string& name) const override;

private:
    Keychain keychain_;
};

// `EncryptedObjectLoader.Error`.
struct EncryptedObjectLoaderError {
    enum class Code { unableToSaveKey, unableToDeleteKey, encryptionFailed };
    static constexpr std::string_view errorDomain = "ObjectLoader.EncryptedObjectLoader.Error";
    Code code;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    friend bool operator==(const EncryptedObjectLoaderError&, const EncryptedObjectLoaderError&) = default;
};

namespace object_loader {

// The key of one entry, shared by the copies of a loader.
class SealingKey {
public:
    SealingKey(std::shared_ptr<const ObjectLoaderEncryptionKeyStore> store, std::string entryName);
    // The key in memory, else the stored one, else a new one saved first.
    SymmetricKey current();
    // deleteAllItems' last step: deletes the entry and forgets the key;
    // false when the store refused (the key is kept then).
    bool deleteStoredKey();

private:
    std::mutex mutex_;
    std::shared_ptr<const ObjectLoaderEncryptionKeyStore> store_;
    std::string entryName_;
    std::optional<SymmetricKey> key_;
};

// Seals content in place under the key (see AESGCM::sealInPlace).
AESGCM::SealedBoxFrame sealItemInPlace(std::string& content, SealingKey& key);
template <std::size_t N>
std::string_view bytesOf(const std::array<std::uint8_t, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), N};
}
// The opened content; on a box that does not open, the policy runs and the
// error is thrown.
std::string openItemFile(const Path& file, std::string_view sealed, SealingKey& key,
                         const ObjectLoaderDecodingFailurePolicy& policy, const Log& log);
// Files, then the key (see above).
void deleteAllSealedItems(const Path& directory, const std::string& fileExtension, SealingKey& key, const Log& log);

}  // namespace object_loader

template <class Item>
    requires Codable<Item> && FilenameConvertible<ItemID<Item>>
class EncryptedObjectLoader final : public ObjectLoader<Item> {
public:
    using ID = ItemID<Item>;
    using Error = EncryptedObjectLoaderError;

    // Throws EncryptedObjectLoaderError (unableToSaveKey) or the key
    // store's read failure.
    EncryptedObjectLoader(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                          std::shared_ptr<const ObjectLoaderEncryptionKeyStore> keyStore, std::string keyName,
                          bool assertOnMainThreadAccess)
        : directory_(directory.path()),
          log_(object_loader::encryptedObjectLoaderLog().withMessagePrefix(
              object_loader::itemPrefix(unqualifiedTypeName<Item>()))),
          key_(std::make_shared<object_loader::SealingKey>(std::move(keyStore), std::move(keyName))),
          assertOnMainThreadAccess_(assertOnMainThreadAccess),
          policy_(std::move(policy)) {
        (void)key_->current();
    }

    const std::filesystem::path& directory() const { return directory_; }
    const std::string& fileExtension() const { return fileExtension_; }

    void persist(const Item& item) const override {
        if (assertOnMainThreadAccess_) object_loader::reportMainThreadUse(log_, NVK_LOG_SITE("persist(item:)"));
        const auto file = fileURL(item.id(), true);
        // Sealed in place and written as nonce ‖ ciphertext ‖ tag: no
        // second item-sized buffer.
        std::string content = encoder_.encode(item);
        const AESGCM::SealedBoxFrame frame = object_loader::sealItemInPlace(content, *key_);
        object_loader::writeItemFile(file, {object_loader::bytesOf(frame.nonce), content, object_loader::bytesOf(frame.tag)});
    }

    std::optional<Item> loadItem(const ID& id) const override { return loadItemAt(fileURL(id, false)); }

    std::vector<Item> loadItems() const override {
        if (assertOnMainThreadAccess_) object_loader::reportMainThreadUse(log_, NVK_LOG_SITE("loadItems()"));
        return object_loader::loadedItems<Item>(directory_, fileExtension_,
                                                [this](const auto& file) { return loadItemAt(file); });
    }

    std::set<ID> loadItemIDs() const override { return object_loader::itemIDs<ID>(directory_, fileExtension_); }

    void deleteItemWithID(const ID& id) const override { object_loader::removeItemFile(fileURL(id, true)); }

    void deleteAllItems() const override {
        object_loader::deleteAllSealedItems(directory_, fileExtension_, *key_, log_);
    }

    std::filesystem::path fileURL(const ID& id, bool forWriting) const {
        return object_loader::filePath(directory_, FilenameStringConvertible<ID>::filenameValue(id), fileExtension_,
                                       forWriting);
    }

private:
    std::optional<Item> loadItemAt(const std::filesystem::path& file) const {
        std::string sealed;
        try {
            sealed = object_loader::readItemFile(file);
        } catch (const nvk::Error& error) {
            if (object_loader::isNoSuchFile(error)) return std::nullopt;
            throw;
        }
        const std::string plain = object_loader::openItemFile(file, sealed, *key_, policy_, log_);
        try {
            return decoder_.template decode<Item>(plain);
        } catch (const nvk::Error&) {
            object_loader::removeMalformedItemIfNecessary(policy_, file, log_);
            return std::nullopt;
        }
    }

    std::filesystem::path directory_;
    std::string fileExtension_ = "data";
    Log log_;
    std::shared_ptr<object_loader::SealingKey> key_;
    bool assertOnMainThreadAccess_;
    ObjectLoaderDecodingFailurePolicy policy_;
    PropertyListDecoder decoder_;
    PropertyListEncoder encoder_;
};

}  // namespace nvk
