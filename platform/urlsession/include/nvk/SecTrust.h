#pragma once
// Certificates, their public keys and a server's verified chain, as a TLS
// peer presented them. Immutable values, safe to share between threads.
// OpenSSL stays behind the implementation.

#include "nvk/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// The key types a key's attributes name.
inline constexpr std::string_view kSecAttrKeyTypeRSA = "RSA";
inline constexpr std::string_view kSecAttrKeyTypeECSECPrimeRandom = "ECSECPrimeRandom";

// A public key: its type ("RSA", "ECSECPrimeRandom", else OpenSSL's short
// name of the algorithm, such as "ED25519"), its size in bits and its
// external representation (PKCS #1 RSAPublicKey for RSA, the uncompressed
// point for elliptic-curve keys; absent for kinds without one here, with
// exportError set).
struct SecKey {
    std::optional<std::string> keyType;
    std::optional<int> keySizeInBits;
    std::optional<std::vector<std::uint8_t>> externalRepresentation;
    ErrorPtr exportError;
};

class SecCertificate {
public:
    // Null on bytes that are not one DER certificate.
    static std::optional<SecCertificate> fromDER(const std::vector<std::uint8_t>& der);
    // Every certificate of a PEM text or file, in order.
    static std::vector<SecCertificate> allFromPEM(std::string_view pem);
    static std::vector<SecCertificate> allFromPEMFile(const std::filesystem::path& file);

    // The subject's common name, as a short summary; absent without one.
    std::optional<std::string> subjectSummary() const;
    // The public key; absent when the certificate's key cannot be read.
    std::optional<SecKey> copyKey() const;
    std::vector<std::uint8_t> derData() const;
    // The DER SubjectPublicKeyInfo, as the certificate carries it.
    std::vector<std::uint8_t> subjectPublicKeyInfo() const;

    // Takes a reference of an OpenSSL X509* (passed as void* to keep
    // OpenSSL out of this header).
    static SecCertificate retaining(void* x509);

    bool operator==(const SecCertificate& other) const { return derData() == other.derData(); }

private:
    struct Storage;
    explicit SecCertificate(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_;
};

// The trust a server's certificates earned: the chain as verified (leaf
// first, the trust anchor last) for a host name.
class SecTrust {
public:
    SecTrust(std::vector<SecCertificate> chain, std::string host) : chain_(std::move(chain)), host_(std::move(host)) {}
    // `SecTrustCopyCertificateChain`.
    const std::vector<SecCertificate>& certificateChain() const noexcept { return chain_; }
    const std::string& host() const noexcept { return host_; }

private:
    std::vector<SecCertificate> chain_;
    std::string host_;
};

}  // namespace nvk
