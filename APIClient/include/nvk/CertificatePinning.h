#pragma once
// Certificate pinning: a TLS server is accepted only when one certificate
// of its chain carries a pinned public key. The chain judged is the one
// OpenSSL verified (chain to a trusted anchor, dates, host name: the URL
// session checks all of them before it raises the challenge), never the
// certificates as the peer sent them, so a pinned certificate appended to
// an unrelated chain does not count.
//
// A pin is the standard base64 (44 characters) of the SHA-256 digest of a
// DER SubjectPublicKeyInfo. Immutable; any thread.

#include "nvk/BackendEnvironment.h"
#include "nvk/BuildInfo.h"
#include "nvk/SecTrust.h"
#include "nvk/URLAuthenticationChallenge.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace nvk {

class Log;
class UserDefaults;

class CertificatePinning {
public:
    // The root certificate of a failed check: its subject summary, or
    // unknown.
    class CertificateName {
    public:
        static CertificateName known(std::string summary) { return CertificateName(std::move(summary)); }
        static CertificateName unknown() { return CertificateName(std::nullopt); }
        bool isKnown() const noexcept { return summary_.has_value(); }
        const std::optional<std::string>& summary() const noexcept { return summary_; }
        bool operator==(const CertificateName&) const = default;

    private:
        explicit CertificateName(std::optional<std::string> summary) : summary_(std::move(summary)) {}
        std::optional<std::string> summary_;
    };

    // The preference key of extra pins in the standard user defaults.
    static constexpr std::string_view kPreferenceKey = "com.norvik.pinned_cert_hash_list";

    CertificatePinning(std::set<std::string> expectedPublicKeyHashes, BackendEnvironment backendEnvironment);

    // Built on first use: the built-in pins, with the preference pins when
    // the process belongs to a recognised application.
    static const std::shared_ptr<const CertificatePinning>& shared();
    // The pins of a process of that application, reading the preference
    // pins from defaults only for a recognised one.
    static std::set<std::string> pinsFor(BuildInfo::Application application, const UserDefaults& defaults);

    // The build's pins (configuration of the build, a set made once).
    static const std::set<std::string>& builtInPublicKeyHashes();
    // The array of strings under kPreferenceKey; anything else gives none.
    static std::set<std::string> preferencePublicKeyHashes(const UserDefaults& defaults);

    // useCredential with the server trust, or cancelAuthenticationChallenge
    // without a credential; never anything else. Logs as it goes.
    AuthChallengeAnswer handleAuthenticationChallenge(const URLAuthenticationChallenge& challenge) const;

    const std::set<std::string>& expectedPublicKeyHashes() const noexcept { return expectedPublicKeyHashes_; }
    BackendEnvironment backendEnvironment() const noexcept { return backendEnvironment_; }

private:
    std::set<std::string> expectedPublicKeyHashes_;
    BackendEnvironment backendEnvironment_;
};

// The pin of a certificate's public key, for the supported key kinds (RSA
// 2048, 3072, 4096; P-256, P-384, P-521); none otherwise, with an
// assertion-style report for an unsupported kind or an unreadable key.
std::optional<std::string> publicKeyHash(const SecCertificate& certificate);

// The trust's chain, leaf first; empty (with a report) when it has none.
std::vector<SecCertificate> nvkCertificateChain(const SecTrust& trust);

// The "certificate-pinning" log.
const Log& certificatePinningLog();

}  // namespace nvk
