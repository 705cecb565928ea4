/*
 * Checks the AES-GCM functions against fixed vectors, by round trips and by damaged input. The
 * fixed vectors pin the combined layout independently of the sealing code, which a round trip
 * alone could not do. The failure cases go through one helper that turns a thrown error into its
 * code for comparison.
 */
#include "nvk/AESGCM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aesgcm_tests {

using namespace nvk;

// Reads two digits per byte, so "530f" gives 0x53 and 0x0f. An odd last digit is ignored.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// If body throws nothing, the test is marked failed and the returned code is one that no case here
// expects. Exceptions of other types pass through to the test framework.
CryptoKitError::Code failureCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const CryptoKitError& error) {
        EXPECT_EQ(error.domain(), "CryptoKit.CryptoKitError");
        return static_cast<CryptoKitError::Code>(error.code());
    }
    ADD_FAILURE() << "no error";
    return CryptoKitError::underlyingCoreCryptoError;
}

// The published GCM test cases 13 and 14 (AES-256, zero key and nonce).
TEST(AESGCMTests, OpensThePublishedVectorsInTheCombinedLayout) {
    const SymmetricKey key(std::string(32, '\0'));
    const std::string nonce(12, '\0');
    // A 12-byte nonce and a 16-byte tag with nothing between them: the smallest box that open()
    // accepts.
    EXPECT_EQ(AESGCM::open(nonce + fromHex("530f8afbc74536b9a963b4f1c4cb738b"), key), "");
    EXPECT_EQ(AESGCM::open(nonce + fromHex("cea7403d4d606b6e074ec5d3baf39d18") +
                               fromHex("d0d1c8a799996bf0265b98b5d48ab919"),
                           key),
              std::string(16, '\0'));
}

TEST(AESGCMTests, SealsWithAFreshNonceAndOpensWithEveryKeySize) {
    for (std::size_t bits : {128u, 192u, 256u}) {
        const SymmetricKey key = SymmetricKey::generate(bits);
        ASSERT_EQ(key.bytes().size(), bits / 8);
        // The explicit length 3 keeps the embedded zero byte; without it the string would end
        // after "a".
        for (const std::string& plaintext : {std::string(), std::string("a\0b", 3), std::string(100'000, 'x')}) {
            const std::string first = AESGCM::seal(plaintext, key);
            const std::string second = AESGCM::seal(plaintext, key);
            ASSERT_EQ(first.size(), plaintext.size() + AESGCM::overheadByteCount);
            EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
            EXPECT_EQ(AESGCM::open(first, key), plaintext);
            EXPECT_EQ(AESGCM::open(second, key), plaintext);
            std::string inPlace = plaintext;
            const auto frame = AESGCM::sealInPlace(inPlace, key);
            const auto* nonce = reinterpret_cast<const char*>(frame.nonce.data());
            const auto* tag = reinterpret_cast<const char*>(frame.tag.data());
            // Rebuilding the box by hand shows that the in-place form has the same layout as
            // seal().
            EXPECT_EQ(AESGCM::open(std::string(nonce, 12) + inPlace + std::string(tag, 16), key), plaintext);
        }
    }
}

TEST(AESGCMTests, RefusesAlteredShortOrForeignBoxesAndOddKeys) {
    const SymmetricKey key = SymmetricKey::generate();
    const std::string sealed = AESGCM::seal("property list bytes", key);
    // The 19-byte text makes a 47-byte box, so flipping one bit per position covers nonce,
    // ciphertext and tag in turn.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string altered = sealed;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        EXPECT_EQ(failureCode([&] { (void)AESGCM::open(altered, key); }), CryptoKitError::authenticationFailure) << i;
    }
    EXPECT_EQ(failureCode([&] { (void)AESGCM::open(sealed, SymmetricKey::generate()); }),
              CryptoKitError::authenticationFailure);
    // 27 bytes is one below the minimum, so the size check answers before any decryption.
    EXPECT_EQ(failureCode([&] { (void)AESGCM::open(sealed.substr(0, 27), key); }),
              CryptoKitError::incorrectParameterSize);
    const SymmetricKey odd(std::string(20, 'k'));
    EXPECT_EQ(failureCode([&] { (void)AESGCM::seal("x", odd); }), CryptoKitError::incorrectKeySize);
    EXPECT_EQ(failureCode([&] { (void)AESGCM::open(sealed, odd); }), CryptoKitError::incorrectKeySize);
}

}  // namespace aesgcm_tests
