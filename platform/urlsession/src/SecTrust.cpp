/*
 * Wraps OpenSSL certificates in shared, reference-counted values and reads names, keys and
 * encodings out of them. Certificates come in from a live X509 handle, DER bytes, or PEM text or a
 * PEM file, and each route ends in a Storage that owns one OpenSSL reference. The accessors only
 * borrow from that Storage and return copies, so their results outlive the certificate. Parse
 * failures come back as empty results, with OpenSSL's per-thread error queue cleared so that later
 * calls on the thread don't see stale errors.
 */
#include "nvk/SecTrust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

namespace nvk {

// Owns exactly one reference, released on destruction. Copying is deleted because two owners of
// one reference would free it twice.
struct SecCertificate::Storage {
    explicit Storage(X509* held) : certificate(held) {}
    ~Storage() { X509_free(certificate); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    X509* certificate;
};

namespace {

// Runs an OpenSSL i2d-style encoder: given a null pointer it allocates the buffer itself, which is
// copied and then freed here. A failed encoding gives an empty vector.
template <class Encode>
std::vector<std::uint8_t> encoded(Encode encode) {
    unsigned char* bytes = nullptr;
    const int length = encode(&bytes);
    if (length <= 0 || !bytes) return {};
    std::vector<std::uint8_t> result(bytes, bytes + length);
    OPENSSL_free(bytes);
    return result;
}

}  // namespace

SecCertificate SecCertificate::retaining(void* x509) {
    auto* certificate = static_cast<X509*>(x509);
    // The caller keeps its own reference; Storage later frees the one added here.
    X509_up_ref(certificate);
    return SecCertificate(std::make_shared<const Storage>(certificate));
}

std::optional<SecCertificate> SecCertificate::fromDER(const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    // d2i_X509 moves the cursor past what it parsed, so trailing bytes are refused too: a 900-byte
    // certificate in a 901-byte buffer leaves the cursor one short of the end.
    if (!certificate || cursor != der.data() + der.size()) {
        X509_free(certificate);
        ERR_clear_error();
        return std::nullopt;
    }
    return SecCertificate(std::make_shared<const Storage>(certificate));
}

std::vector<SecCertificate> SecCertificate::allFromPEM(std::string_view pem) {
    std::vector<SecCertificate> certificates;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return certificates;
    // Blocks of other kinds, such as private keys, are skipped. A malformed certificate ends the
    // loop, but those read before it are kept.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        certificates.push_back(SecCertificate(std::make_shared<const Storage>(certificate)));
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the text is queued as an error
    return certificates;
}

// A file that cannot be opened reads as empty text and so yields no certificates.
std::vector<SecCertificate> SecCertificate::allFromPEMFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return allFromPEM(text);
}

std::optional<std::string> SecCertificate::subjectSummary() const {
    X509_NAME* subject = X509_get_subject_name(storage_->certificate);
    // Searching from -1 starts at the first entry, so the first of several common names wins.
    const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) return std::nullopt;
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string summary(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return summary;
}

std::optional<SecKey> SecCertificate::copyKey() const {
    // Borrowed from the certificate, so it must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(storage_->certificate);
    if (!key) {
        ERR_clear_error();
        return std::nullopt;
    }
    SecKey result;
    const int id = EVP_PKEY_get_base_id(key);
    if (id == EVP_PKEY_RSA) {
        result.keyType = std::string(kSecAttrKeyTypeRSA);
    } else if (id == EVP_PKEY_EC) {
        result.keyType = std::string(kSecAttrKeyTypeECSECPrimeRandom);
    } else if (const char* name = OBJ_nid2sn(id)) {
        result.keyType = std::string(name);
    }
    result.keySizeInBits = EVP_PKEY_get_bits(key);
    if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC) {
        // PKCS #1 RSAPublicKey, or the EC point in the form the certificate
        // carries (uncompressed in practice).
        auto bytes = encoded([&](unsigned char** out) { return i2d_PublicKey(key, out); });
        if (!bytes.empty()) result.externalRepresentation = std::move(bytes);
    }
    if (!result.externalRepresentation) {
        // Ed25519 and Ed448 keys are their raw bytes.
        std::size_t length = 0;
        // The first call, without a buffer, only asks for the length; key types without a raw form
        // fail here.
        if (EVP_PKEY_get_raw_public_key(key, nullptr, &length) == 1 && length > 0) {
            std::vector<std::uint8_t> raw(length);
            if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) == 1) result.externalRepresentation = std::move(raw);
        }
    }
    // The key is still returned, with its type and size; exportError tells why the bytes are
    // absent.
    if (!result.externalRepresentation) {
        result.exportError = std::make_shared<Error>("NSOSStatusErrorDomain", -50,
                                                     "The key has no external representation");
    }
    ERR_clear_error();
    return result;
}

std::vector<std::uint8_t> SecCertificate::derData() const {
    return encoded([&](unsigned char** out) { return i2d_X509(storage_->certificate, out); });
}

// Unlike the bytes copyKey() exports, this encoding also carries the algorithm identifier.
std::vector<std::uint8_t> SecCertificate::subjectPublicKeyInfo() const {
    return encoded([&](unsigned char** out) { return i2d_X509_PUBKEY(X509_get_X509_PUBKEY(storage_->certificate), out); });
}

}  // namespace nvk
