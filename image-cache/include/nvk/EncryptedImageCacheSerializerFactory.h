#pragma once
// Sealing the image cache's disk entries with AES-256-GCM under a key kept
// in the app-group keychain.
//
// makeSerializer reads the key item (service suffix kKeychainServiceSuffix,
// item kKeyItemName; both fixed for good, or stored keys and entries are
// lost), makes and stores a 32-byte key when the keychain answers that
// there is none, and returns a serializer that seals what the pipeline's
// default serializer produces: nonce (12) ‖ ciphertext ‖ tag (16), no
// associated data. Any other keychain failure is logged, the cache's
// storages are turned off for the life of that cache object (zero limits,
// every entry already expired) and the serializer that stores nothing is
// returned. A key item of another length is used as it is: every seal and
// open then fails and is logged.
//
// Opening never hands unopened bytes on: a short, damaged, plain or
// differently keyed entry is logged once and reads as no image. The log
// function decides the level; nothing here logs by itself. Serializers are
// immutable and may be used from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "nvk/Error.h"
#include "nvk/ImageCache.h"
#include "nvk/ImageProcessing.h"
#include "nvk/Keychain.h"

namespace nvk {

// (service suffix, synchronizable) → keychain; appGroupKeychain has this
// shape.
using ImageCacheKeychainMaker = std::function<Keychain(const std::string& suffix, bool synchronizable)>;
using ImageCacheLogFunction = std::function<void(const std::string& message, const ErrorPtr& error)>;

namespace EncryptedImageCacheSerializerFactory {

inline constexpr std::string_view kKeychainServiceSuffix = "image-cache";
inline constexpr std::string_view kKeyItemName = "image-cache-encryption-key";

inline constexpr std::string_view kConfigureFailedMessage = "Configuring the encrypted image cache serializer failed";
inline constexpr std::string_view kEncryptFailedMessage = "Encrypting the image cache entry failed";
inline constexpr std::string_view kDecryptFailedMessage = "Decrypting the image cache entry failed";

// Never throws. completion is handed to the disk clearing when
// clearDiskCache is true, and never called otherwise.
std::shared_ptr<const CacheSerializer> makeSerializer(ImageCache& cache, const ImageCacheKeychainMaker& keychain,
                                                      ImageCacheLogFunction log, bool clearDiskCache,
                                                      std::function<void()> completion = nullptr);

}  // namespace EncryptedImageCacheSerializerFactory

}  // namespace nvk
