#include "ExtraCertificateAuthorities.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace nvk::detail {

std::shared_ptr<const ExtraCertificateAuthorities> ExtraCertificateAuthorities::load(
    const std::optional<std::filesystem::path>& file) {
    if (!file) return nullptr;
    BIO* bio = BIO_new_file(file->c_str(), "r");
    if (!bio) {
        ERR_clear_error();
        return nullptr;
    }
    std::shared_ptr<ExtraCertificateAuthorities> authorities(new ExtraCertificateAuthorities());
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        authorities->certificates_.push_back(certificate);
    }
    // The loop ends on the end of the file, which OpenSSL queues as an error.
    ERR_clear_error();
    BIO_free(bio);
    if (authorities->certificates_.empty()) return nullptr;
    return authorities;
}

ExtraCertificateAuthorities::~ExtraCertificateAuthorities() {
    for (X509* certificate : certificates_) X509_free(certificate);
}

void ExtraCertificateAuthorities::installSystemStoreInto(SSL_CTX* context) {
    SSL_CTX_set_default_verify_paths(context);
    ERR_clear_error();
}

void ExtraCertificateAuthorities::installInto(SSL_CTX* context) const {
    installSystemStoreInto(context);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (X509* certificate : certificates_) {
        // A certificate already in the system store is reported as an error
        // and otherwise ignored.
        X509_STORE_add_cert(store, certificate);
    }
    ERR_clear_error();
}

}  // namespace nvk::detail
