/*
 * Decides whether a server's certificate chain may be used, by hashing the public key of each
 * certificate and looking for the hash in a set of expected ones. The set joins a comma-separated
 * build constant with pins from the user defaults, the latter for a recognised application. A
 * challenge passes as soon as one certificate of the chain matches; otherwise the chain is written
 * to the log and the challenge is cancelled. The shared instance gathers its pins once, on first
 * use, so later changes to the defaults have no effect on it in the same process.
 */
#include "nvk/CertificatePinning.h"

#include "nvk/CodingBase64.h"
#include "nvk/Log.h"
#include "nvk/UserDefaults.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <span>
#include <sstream>

namespace nvk {

namespace {

// One row of the lookup that publicKeyHash makes. The header is a view and owns nothing, so it
// must point at bytes with static storage, as the arrays below do.
struct SupportedKey {
    std::string_view type;
    int bits;
    std::span<const std::uint8_t> header;
};

// The fixed DER head of a SubjectPublicKeyInfo of each supported kind (RFC
// 5280 with the algorithm identifiers of RFC 3279 and RFC 5480): hashing it
// before the exported key gives the digest of the whole structure.
constexpr std::uint8_t kRSA2048[] = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                     0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0f, 0x00};
constexpr std::uint8_t kRSA3072[] = {0x30, 0x82, 0x01, 0xa2, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                     0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x8f, 0x00};
constexpr std::uint8_t kRSA4096[] = {0x30, 0x82, 0x02, 0x22, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                     0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x02, 0x0f, 0x00};
constexpr std::uint8_t kP256[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                  0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr std::uint8_t kP384[] = {0x30, 0x76, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02,
                                  0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22, 0x03, 0x62, 0x00};
constexpr std::uint8_t kP521[] = {0x30, 0x81, 0x9b, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02,
                                  0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23, 0x03, 0x81, 0x86, 0x00};

// Type and size must both match a row. An RSA key of 1024 bits has no row, so it gets no hash and
// can never match a pin. A new size needs a header of its own, because the header also encodes the
// lengths of what follows.
constexpr std::array<SupportedKey, 6> kSupportedKeys{{
    {kSecAttrKeyTypeRSA, 2048, kRSA2048},
    {kSecAttrKeyTypeRSA, 3072, kRSA3072},
    {kSecAttrKeyTypeRSA, 4096, kRSA4096},
    {kSecAttrKeyTypeECSECPrimeRandom, 256, kP256},
    {kSecAttrKeyTypeECSECPrimeRandom, 384, kP384},
    {kSecAttrKeyTypeECSECPrimeRandom, 521, kP521},
}};

// Empty pieces are dropped and duplicates fall together in the set: "a,,b,a" gives {a, b}. Blanks
// are not trimmed, so "a, b" would give a second pin that starts with a space.
std::set<std::string> splitPins(std::string_view list) {
    std::set<std::string> pins;
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a further comma the count is npos, and substr then takes the whole rest as the
        // last pin.
        const auto pin = list.substr(0, comma);
        if (!pin.empty()) pins.emplace(pin);
        // Has to leave here: npos + 1 wraps to 0, so remove_prefix would remove nothing and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return pins;
}

std::string nameOf(const SecCertificate& certificate, std::string_view missing) {
    const auto summary = certificate.subjectSummary();
    return summary ? *summary : std::string(missing);
}

// One line of the failure report. Either value may be absent and is then printed as "(nil)", so a
// certificate that could not be hashed still shows up.
struct CertificateInfo {
    std::optional<std::string> summary;
    std::optional<std::string> publicKeyHash;
};

// Lists the chain in its own order, leaf first, with name and hash, so a log reader can compare
// the hashes with the expected pins.
void logPinningErrorIfNeeded(const std::string& host, const std::vector<CertificateInfo>& chain) {
    std::string text = "No certificate in the chain matched one of the expected public keys, aborting request.\n"
                       "Request host: " + host + "\nCertificates:\n";
    for (std::size_t index = 0; index < chain.size(); ++index) {
        if (index > 0) text += "\n";
        text += "\t- '" + chain[index].summary.value_or("(nil)") + "' hash: '" +
                chain[index].publicKeyHash.value_or("(nil)") + "'";
    }
    // The last certificate stands for the root. The test for an empty chain must come first, since
    // back() on an empty vector is undefined.
    const std::string rootHash =
        chain.empty() || !chain.back().publicKeyHash ? std::string("(nil)") : *chain.back().publicKeyHash;
    certificatePinningLog().logOnce(Log::Level::error, text,
                                    LogOnceOptions{.attributes = LogAttributes{
                                                       {"ios.certificate-pinning.root_cert_hash", rootHash}}});
}

}  // namespace

// The log is allocated once and never destroyed, so code that runs during static destruction can
// still write to it.
const Log& certificatePinningLog() {
    static const Log* log = new Log("certificate-pinning");
    return *log;
}

CertificatePinning::CertificatePinning(std::set<std::string> expectedPublicKeyHashes,
                                       BackendEnvironment backendEnvironment)
    : expectedPublicKeyHashes_(std::move(expectedPublicKeyHashes)), backendEnvironment_(backendEnvironment) {}

const std::set<std::string>& CertificatePinning::builtInPublicKeyHashes() {
    static const auto* pins = new std::set<std::string>(splitPins(NVK_BUILT_IN_PUBLIC_KEY_HASHES));
    return *pins;
}

// All or nothing: a missing value, a value that is no array, or one element that is no string
// gives an empty set. ["a", 5] yields no pins, not {"a"}.
std::set<std::string> CertificatePinning::preferencePublicKeyHashes(const UserDefaults& defaults) {
    const auto value = defaults.object(kPreferenceKey);
    const auto* array = value ? value->array() : nullptr;
    if (!array) return {};
    std::set<std::string> pins;
    for (const auto& element : *array) {
        const auto* pin = element.string();
        if (!pin) return {};  // not an array of strings
        pins.insert(*pin);
    }
    return pins;
}

// Preferences can add pins but not remove built-in ones. The built-in set is copied first, so the
// merge leaves the shared one unchanged.
std::set<std::string> CertificatePinning::pinsFor(BuildInfo::Application application, const UserDefaults& defaults) {
    auto pins = builtInPublicKeyHashes();
    if (application == BuildInfo::Application::unknown) return pins;
    pins.merge(preferencePublicKeyHashes(defaults));
    return pins;
}

const std::shared_ptr<const CertificatePinning>& CertificatePinning::shared() {
    static const auto* instance = new std::shared_ptr<const CertificatePinning>([] {
        // pinsFor makes the same test, but too late for this purpose: its argument, the standard
        // defaults, would already have been fetched by the time it runs.
        const auto application = BuildInfo::application();
        // The defaults are read only for a recognised application.
        auto pins = application == BuildInfo::Application::unknown
                        ? builtInPublicKeyHashes()
                        : pinsFor(application, *UserDefaults::standard());
        return std::make_shared<const CertificatePinning>(std::move(pins), BackendEnvironment::production);
    }());
    return *instance;
}

// Gives the base64 text of the SHA-256 over header plus exported key, or nothing when the key is
// missing, cannot be exported or is of an unsupported kind. Pins are compared as strings, so they
// must be spelled in exactly this base64 form.
std::optional<std::string> publicKeyHash(const SecCertificate& certificate) {
    const auto key = certificate.copyKey();
    if (!key) return std::nullopt;
    const auto& log = certificatePinningLog();
    if (!key->externalRepresentation) {
        if (key->exportError) {
            log.assertionFailureAsError("Error copying certificate public key from " + nameOf(certificate, "nil"),
                                        LogEntryOptions{.error = key->exportError});
        }
        return std::nullopt;
    }
    if (!key->keyType || !key->keySizeInBits) {
        log.assertionFailureAsError("Could not extract key type and size from attributes from " +
                                    nameOf(certificate, "nil"));
        return std::nullopt;
    }
    const SupportedKey* supported = nullptr;
    for (const auto& candidate : kSupportedKeys) {
        // The rows differ in type or size, so at most one can match and the loop needs no early
        // exit.
        if (candidate.type == *key->keyType && candidate.bits == *key->keySizeInBits) supported = &candidate;
    }
    if (!supported) {
        log.assertionFailureAsError("Public key algorithm (" + *key->keyType + ") or length (" +
                                    std::to_string(*key->keySizeInBits) + ") from certificate '" +
                                    nameOf(certificate, "nil") + "' are not supported");
        return std::nullopt;
    }
    // The header must come before the key bytes. For a 256-bit EC key, 26 header bytes and the
    // 65-byte uncompressed point make 91 bytes to hash.
    std::vector<std::uint8_t> info(supported->header.begin(), supported->header.end());
    info.insert(info.end(), key->externalRepresentation->begin(), key->externalRepresentation->end());
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(info.data(), info.size(), digest.data());
    return base64EncodedString(digest);
}

// An empty chain is logged but still returned, so callers must test for it before they use back().
std::vector<SecCertificate> nvkCertificateChain(const SecTrust& trust) {
    if (trust.certificateChain().empty()) {
        certificatePinningLog().assertionFailureAsError("Unable to get certificate chain from server trust");
    }
    return trust.certificateChain();
}

// The one way to useCredential is a pin match. Missing trust, an empty chain and a chain without a
// match all cancel the challenge.
AuthChallengeAnswer CertificatePinning::handleAuthenticationChallenge(const URLAuthenticationChallenge& challenge) const {
    const auto& log = certificatePinningLog();
    const auto& trust = challenge.protectionSpace.serverTrust;
    if (!trust) {
        log.assertionFailureAsError("No server trust in URL authentication challenge");
        return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
    }
    const auto chain = nvkCertificateChain(*trust);
    if (chain.empty()) {
        log.assertionFailureAsError("Unable to get certificate chain from server trust");
        return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
    }
    // From the anchor end: a chain pinned at its root costs one hash.
    for (auto certificate = chain.rbegin(); certificate != chain.rend(); ++certificate) {
        const auto hash = publicKeyHash(*certificate);
        if (!hash) {
            log.assertionFailureAsError("Error getting public key from certificate '" + nameOf(*certificate, "<nil>") +
                                        "'");
            // A certificate that cannot be hashed is passed over rather than ending the check,
            // since another one in the chain may still match.
            continue;
        }
        if (expectedPublicKeyHashes_.contains(*hash)) {
            return {AuthChallengeDisposition::useCredential, URLCredential(trust)};
        }
    }
    const auto& host = challenge.protectionSpace.host;
    std::vector<CertificateInfo> report;
    // The hashes are worked out again here because the loop above keeps none of them; the extra
    // cost falls only on refused requests.
    for (const auto& certificate : chain) report.push_back({certificate.subjectSummary(), publicKeyHash(certificate)});
    logPinningErrorIfNeeded(host, report);
    log.error("Failing request to " + host + " due to certificate pinning error");
    return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
}

}  // namespace nvk
