#include "ExtraCertificateAuthorities.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nvk::detail {

namespace {

// The system's authorities as OpenSSL's default paths name them: the hashed
// folder, read lazily by every store that lists it, and the bundle file,
// parsed once per process when the folder cannot stand in for it. Parsing
// the bundle (about 140 certificates) costs 15 to 25 ms of CPU on the way
// to the first request, where looking up one issuer in the folder costs a
// file read.
struct SystemAuthorities {
    std::vector<X509*> bundle;
    std::string folder;
};

const SystemAuthorities& systemAuthorities() {
    static const SystemAuthorities* loaded = [] {
        auto* authorities = new SystemAuthorities;  // shared by every session until the process ends
        const char* fileOverride = std::getenv(X509_get_default_cert_file_env());
        const char* folderOverride = std::getenv(X509_get_default_cert_dir_env());
        authorities->folder = folderOverride ? folderOverride : X509_get_default_cert_dir();
        if (!bundleNeeded(fileOverride, X509_get_default_cert_file(), authorities->folder)) return authorities;
        if (X509_STORE* scratch = X509_STORE_new()) {
            if (X509_STORE_load_file(scratch, fileOverride ? fileOverride : X509_get_default_cert_file()) == 1) {
                STACK_OF(X509)* certificates = X509_STORE_get1_all_certs(scratch);
                for (int index = 0; index < sk_X509_num(certificates); ++index) {
                    authorities->bundle.push_back(sk_X509_value(certificates, index));  // keeps the reference
                }
                sk_X509_free(certificates);
            }
            X509_STORE_free(scratch);
        }
        ERR_clear_error();
        return authorities;
    }();
    return *loaded;
}

// A store holding the system's authorities and extra, with the flags curl
// gives the stores it fills itself. Stores are reference-counted and safe to
// share between connections.
X509_STORE* makeStore(const std::vector<X509*>& extra) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const auto& system = systemAuthorities();
    // A certificate present twice is reported as an error and otherwise ignored.
    for (X509* certificate : system.bundle) X509_STORE_add_cert(store, certificate);
    for (X509* certificate : extra) X509_STORE_add_cert(store, certificate);
    if (!system.folder.empty()) X509_STORE_load_path(store, system.folder.c_str());
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
    return store;
}

void useStore(SSL_CTX* context, X509_STORE* store) {
    if (store) SSL_CTX_set1_cert_store(context, store);
}

}  // namespace

bool isSubjectHashName(std::string_view name) {
    // "<8 hex digits>.<digits>", as c_rehash and update-ca-certificates name them.
    if (name.size() < 10 || name[8] != '.') return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    for (std::size_t i = 9; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

bool bundleNeeded(const char* environmentFile, const std::filesystem::path& defaultFile,
                  const std::filesystem::path& folder) {
    // A bundle the user names is theirs to choose (environments often name
    // the default one itself, which is no other choice); and where the folder
    // holds no certificate by subject hash (some distributions keep only the
    // bundle), OpenSSL's lookup there finds nothing.
    std::error_code error;
    if (environmentFile && !std::filesystem::equivalent(environmentFile, defaultFile, error)) return true;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (isSubjectHashName(entry->path().filename().native())) return false;
    }
    return true;
}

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
    if (store_) X509_STORE_free(store_);
    for (X509* certificate : certificates_) X509_free(certificate);
}

void ExtraCertificateAuthorities::installSystemStoreInto(SSL_CTX* context) {
    static X509_STORE* const store = makeStore({});  // one for the process
    useStore(context, store);
}

void ExtraCertificateAuthorities::installInto(SSL_CTX* context) const {
    std::call_once(storeOnce_, [this] { store_ = makeStore(certificates_); });
    useStore(context, store_);
}

}  // namespace nvk::detail
