/*
 * Encrypts images on their way to the disk cache and decrypts them on the way back.
 * makeSerializer() first gets the key from the keychain, creating and storing one on first use,
 * and then wraps the pipeline's default serializer. Writing runs that serializer and seals its
 * bytes; reading opens the bytes and then decodes them. If no key can be had, the cache is emptied
 * and closed to new entries, and a serializer that does nothing is returned, so images are not
 * written in plain form instead.
 */
#include "nvk/EncryptedImageCacheSerializerFactory.h"

#include "nvk/AESGCM.h"

namespace nvk {

namespace {

class EncryptedCacheSerializer final : public CacheSerializer {
public:
    EncryptedCacheSerializer(SymmetricKey key, std::shared_ptr<const CacheSerializer> serializer, ImageCacheLogFunction log)
        : symmetricKey_(std::move(key)), serializer_(std::move(serializer)), log_(std::move(log)) {}

    std::optional<std::vector<std::uint8_t>> data(const NSImage& image,
                                                  const std::vector<std::uint8_t>* original) const override {
        auto plain = serializer_->data(image, original);
        if (!plain) return std::nullopt;
        try {
            // sealInPlace() overwrites its argument with the ciphertext, so it works on a copy
            // held as a string.
            std::string message(plain->begin(), plain->end());
            auto frame = AESGCM::sealInPlace(message, symmetricKey_);
            std::vector<std::uint8_t> combined;
            combined.reserve(message.size() + AESGCM::overheadByteCount);
            // The order nonce, ciphertext, tag is what AESGCM::open() expects in image(). Changing
            // it would make the stored entries unreadable.
            combined.insert(combined.end(), frame.nonce.begin(), frame.nonce.end());
            combined.insert(combined.end(), message.begin(), message.end());
            combined.insert(combined.end(), frame.tag.begin(), frame.tag.end());
            return combined;
        } catch (const Error& error) {
            // The error is cloned because the log function takes an owning pointer, while the
            // caught object ends with this handler.
            if (log_) log_(std::string(EncryptedImageCacheSerializerFactory::kEncryptFailedMessage), error.clone());
            return std::nullopt;
        }
    }

    std::shared_ptr<NSImage> image(const std::vector<std::uint8_t>& data, const ImageOptions& options) const override {
        std::string plain;
        try {
            // Opening checks the tag, so bytes that are altered, sealed under another key or not
            // encrypted at all fail here and never reach the decoder.
            plain = AESGCM::open(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), symmetricKey_);
        } catch (const Error& error) {
            if (log_) log_(std::string(EncryptedImageCacheSerializerFactory::kDecryptFailedMessage), error.clone());
            return nullptr;
        }
        return serializer_->image(std::vector<std::uint8_t>(plain.begin(), plain.end()), options);
    }

    // The wrapped serializer decides, because data() passes the original bytes straight to it.
    bool originalDataUsedForSerialization() const override { return serializer_->originalDataUsedForSerialization(); }

private:
    SymmetricKey symmetricKey_;
    std::shared_ptr<const CacheSerializer> serializer_;
    ImageCacheLogFunction log_;
};

// Stores nothing and reads nothing.
class DisabledCacheSerializer final : public CacheSerializer {
public:
    std::optional<std::vector<std::uint8_t>> data(const NSImage&, const std::vector<std::uint8_t>*) const override {
        return std::nullopt;
    }
    std::shared_ptr<NSImage> image(const std::vector<std::uint8_t>&, const ImageOptions&) const override { return nullptr; }
    bool originalDataUsedForSerialization() const override { return false; }
};

SymmetricKey encryptionKey(const ImageCacheKeychainMaker& keychainMaker) {
    Keychain keychain = keychainMaker(std::string(EncryptedImageCacheSerializerFactory::kKeychainServiceSuffix), false);
    const std::string item(EncryptedImageCacheSerializerFactory::kKeyItemName);
    try {
        return SymmetricKey(keychain.data(item));
    } catch (const KeychainError& error) {
        // Only a missing item leads on to a new key. With a locked keychain, for example, the key
        // may still exist, and replacing it would make the entries sealed with it unreadable.
        if (!error.isItemNotFound()) throw;
    }
    SymmetricKey key = SymmetricKey::generate(256);
    // The key is stored before it is returned. If the write throws, the new key is dropped, so no
    // entry is sealed with a key that a later launch could not find.
    keychain.setData(key.bytes(), item);
    return key;
}

void disableCaching(ImageCache& cache) {
    cache.clearMemoryCache();
    cache.clearDiskCache();
    // config() is copied, changed and set back, which leaves the other settings as they were.
    auto memory = cache.memoryStorage().config();
    memory.totalCostLimit = 0;
    memory.countLimit = 0;
    memory.expiration = StorageExpiration::expired();
    cache.memoryStorage().setConfig(memory);
    // A size limit of 0 means none to the pipeline; the expired expiration
    // is what keeps every write out.
    auto disk = cache.diskStorage().config();
    disk.sizeLimit = 0;
    disk.expiration = StorageExpiration::expired();
    cache.diskStorage().setConfig(disk);
}

}  // namespace

std::shared_ptr<const CacheSerializer> EncryptedImageCacheSerializerFactory::makeSerializer(
    ImageCache& cache, const ImageCacheKeychainMaker& keychain, ImageCacheLogFunction log, bool clearDiskCache,
    std::function<void()> completion) {
    // Optional because the key is made inside the try block but used after it.
    std::optional<SymmetricKey> key;
    try {
        key = encryptionKey(keychain);
    } catch (const Error& error) {
        if (log) log(std::string(kConfigureFailedMessage), error.clone());
        disableCaching(cache);
        return std::make_shared<DisabledCacheSerializer>();
    }
    // The completion is handed over only with a requested clearing. It is not called when clearing
    // was not asked for, nor when the key could not be had.
    if (clearDiskCache) cache.clearDiskCache(std::move(completion));
    return std::make_shared<EncryptedCacheSerializer>(std::move(*key), DefaultCacheSerializer::shared(), std::move(log));
}

}  // namespace nvk
