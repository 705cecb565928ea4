#pragma once
// The certificate authorities of one PEM file, parsed once per session and
// added to the trust store of every TLS connection the session makes, on
// top of the system trust store. Immutable after load(); shared by the
// session's transfers.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;
typedef struct ssl_ctx_st SSL_CTX;

namespace nvk::detail {

class ExtraCertificateAuthorities {
public:
    // Null when no file is named or it holds no readable certificate.
    static std::shared_ptr<const ExtraCertificateAuthorities> load(const std::optional<std::filesystem::path>& file);
    ~ExtraCertificateAuthorities();
    ExtraCertificateAuthorities(const ExtraCertificateAuthorities&) = delete;
    ExtraCertificateAuthorities& operator=(const ExtraCertificateAuthorities&) = delete;

    // Trusts the system store and these authorities in context.
    void installInto(SSL_CTX* context) const;
    // Trusts the system store only.
    static void installSystemStoreInto(SSL_CTX* context);

    std::size_t count() const { return certificates_.size(); }

private:
    ExtraCertificateAuthorities() = default;
    std::vector<X509*> certificates_;
    // The system's authorities and these, built on first use and shared by
    // every connection of the session.
    mutable std::once_flag storeOnce_;
    mutable X509_STORE* store_ = nullptr;
};

// Whether the system bundle file must be parsed, rather than the hashed
// folder's certificates looked up as chains need them: when the environment
// names another file than the default one, or the folder has no file named
// by subject hash.
bool bundleNeeded(const char* environmentFile, const std::filesystem::path& defaultFile,
                  const std::filesystem::path& folder);
bool isSubjectHashName(std::string_view name);

}  // namespace nvk::detail
