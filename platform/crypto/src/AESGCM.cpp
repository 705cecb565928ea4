/*
 * Seals and opens byte strings with AES-GCM through OpenSSL's EVP interface. Both directions first
 * pick a cipher from the key length, then check that the size fits an int, and only then build a
 * context. The two sealing entry points share one routine and differ in where the ciphertext,
 * nonce and tag land. Opening decrypts into a local string and returns it only after the tag has
 * matched. Each failed step throws, and the context frees itself on the way out.
 */
#include "nvk/AESGCM.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace nvk {

CryptoKitError::CryptoKitError(Code code, std::string description)
    : Error("CryptoKit.CryptoKitError", code,
            description.empty() ? "CryptoKit.CryptoKitError error " + std::to_string(code) : std::move(description)) {}

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// Chooses by byte count, so a 20-byte key throws here. Callers run this before any other check,
// which means a wrong key is reported even when the box is too short as well.
const EVP_CIPHER* cipherFor(const SymmetricKey& key) {
    switch (key.bytes().size()) {
        case 16: return EVP_aes_128_gcm();
        case 24: return EVP_aes_192_gcm();
        case 32: return EVP_aes_256_gcm();
        default: throw CryptoKitError(CryptoKitError::incorrectKeySize, "The key is not 128, 192 or 256 bits long.");
    }
}

[[noreturn]] void libraryFailure(const char* step) {
    throw CryptoKitError(CryptoKitError::underlyingCoreCryptoError, std::string("AES-GCM failed: ") + step);
}

// The EVP init calls take no key length: OpenSSL reads as many bytes as the cipher needs. The
// cipher must therefore come from cipherFor() with this same key, and nonce must point at 12
// readable bytes.
Context makeContext(const EVP_CIPHER* cipher, const SymmetricKey& key, const unsigned char* nonce, bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    if (!context) libraryFailure("no cipher context");
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.bytes().data());
    // The default nonce length of GCM in OpenSSL is 12 bytes.
    const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), cipher, nullptr, keyBytes, nonce)
                           : EVP_DecryptInit_ex(context.get(), cipher, nullptr, keyBytes, nonce);
    if (ok != 1) libraryFailure("init");
    return context;
}

// EVP lengths are int: refuse what does not fit rather than truncate.
int checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        throw CryptoKitError(CryptoKitError::incorrectParameterSize, "The message is too large.");
    }
    return static_cast<int>(size);
}

}  // namespace

SymmetricKey SymmetricKey::generate(std::size_t bitCount) {
    // Only the byte count matters here: 256 bits give 32 bytes. A 64-bit request also succeeds,
    // and the resulting 8-byte key is refused later by cipherFor().
    std::string bytes(bitCount / 8, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        libraryFailure("no random bytes");
    }
    return SymmetricKey(std::move(bytes));
}

namespace AESGCM {

namespace {

// Encrypts length bytes from in to out (the same place is allowed), with a
// fresh nonce; writes the nonce and the tag.
void sealBytes(const unsigned char* in, unsigned char* out, std::size_t size, const SymmetricKey& key,
               unsigned char* nonce, unsigned char* tag) {
    const EVP_CIPHER* cipher = cipherFor(key);
    const int length = checkedLength(size);
    // The nonce has to be filled before the context is made, because init reads it. Reusing a
    // nonce under one key would break GCM, so a failed draw must stop the seal.
    if (RAND_bytes(nonce, static_cast<int>(nonceByteCount)) != 1) libraryFailure("no random nonce");
    Context context = makeContext(cipher, key, nonce, true);
    int written = 0;
    // An empty message skips the update and goes straight to the final step, which still produces
    // a tag. Its combined box is exactly 28 bytes.
    if (length > 0 && EVP_EncryptUpdate(context.get(), out, &written, in, length) != 1) libraryFailure("encrypt");
    int finalWritten = 0;
    // GCM has no padding, so this adds no bytes to the ciphertext. It completes the tag, which can
    // be fetched only afterwards.
    if (EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1) libraryFailure("final");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagByteCount), tag) != 1) {
        libraryFailure("tag");
    }
}

}  // namespace

std::string seal(std::string_view plaintext, const SymmetricKey& key) {
    // Sized once so that all three parts are written directly into place. For 5 bytes of plaintext
    // the string has 33: nonce at 0, ciphertext at 12, tag at 17.
    std::string combined(overheadByteCount + plaintext.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(combined.data());
    sealBytes(reinterpret_cast<const unsigned char*>(plaintext.data()), out + nonceByteCount, plaintext.size(), key,
              out, out + nonceByteCount + plaintext.size());
    return combined;
}

// A bad key or an oversized message throws before the message is touched. A library failure after
// encryption has begun can leave it already overwritten.
SealedBoxFrame sealInPlace(std::string& message, const SymmetricKey& key) {
    SealedBoxFrame frame;
    auto* bytes = reinterpret_cast<unsigned char*>(message.data());
    sealBytes(bytes, bytes, message.size(), key, frame.nonce.data(), frame.tag.data());
    return frame;
}

std::string open(std::string_view combined, const SymmetricKey& key) {
    const EVP_CIPHER* cipher = cipherFor(key);
    if (combined.size() < overheadByteCount) {
        throw CryptoKitError(CryptoKitError::incorrectParameterSize, "A sealed box is at least 28 bytes long.");
    }
    const auto* in = reinterpret_cast<const unsigned char*>(combined.data());
    // The length check above keeps this subtraction from wrapping around. A 33-byte box leaves 5
    // bytes of ciphertext.
    const std::size_t ciphertextSize = combined.size() - overheadByteCount;
    const int length = checkedLength(ciphertextSize);
    Context context = makeContext(cipher, key, in, false);
    std::string plaintext(ciphertextSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0;
    if (length > 0 && EVP_DecryptUpdate(context.get(), out, &written, in + nonceByteCount, length) != 1) {
        libraryFailure("decrypt");
    }
    // The tag is only read by OpenSSL; the cast drops const for its API.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagByteCount),
                            const_cast<unsigned char*>(in + nonceByteCount + ciphertextSize)) != 1) {
        libraryFailure("tag");
    }
    int finalWritten = 0;
    // This is where OpenSSL compares the tag, so it must be set beforehand. Until this succeeds
    // the decrypted bytes are unauthenticated; the throw discards them with the local string.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        throw CryptoKitError(CryptoKitError::authenticationFailure, "The sealed box did not authenticate.");
    }
    return plaintext;
}

}  // namespace AESGCM

}  // namespace nvk
