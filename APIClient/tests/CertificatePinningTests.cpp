/*
 * Checks how the keys of a certificate chain are hashed and matched against pins, and what is
 * logged on the way. Chains come from the fake server's PEM files and are put into a challenge
 * that goes straight to CertificatePinning, so no connection is made. Log entries are read from
 * the journal shared by the process, through a position that moves on with each read. A test
 * therefore drains the journal just before the step whose entries it checks. The last test covers
 * which pins apply, given the application and the stored preference.
 */
#include "BaseAPITestSupport.h"
#include "nvk/CertificatePinning.h"
#include "nvk/CodingBase64.h"
#include "nvk/UserDefaults.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>

namespace nvk {
namespace certificate_pinning_tests {

using test::FakeAPIServer;

// Keeps the order of the file, so element 0 of a leaf file is the leaf itself.
std::vector<SecCertificate> certificates(const std::string& name) {
    return SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile(name));
}

// Works out the expected pin without publicKeyHash, so the two can be compared: SHA-256 over the
// encoded subject public key info, then base64.
std::string spkiDigest(const SecCertificate& certificate) {
    const auto info = certificate.subjectPublicKeyInfo();
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(info.data(), info.size(), digest.data());
    return base64EncodedString(digest);
}

// The first call also installs the recording logger. Tests call it before the step they check, so
// that the entries have somewhere to go.
std::shared_ptr<test_support::Journal> journal() { return base_api_test_support::processJournal(); }

// The "certificate-pinning" entries ("log" or "assertion" kind and text)
// written since the last call.
std::vector<std::string> takeEntries() {
    // A separate position from the one in takeEvents, so reading through one does not hide entries
    // from the other.
    static std::size_t seen = 0;
    const auto events = journal()->events();
    std::vector<std::string> entries;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == "certificate-pinning" && (events[i].kind == "log" || events[i].kind == "assertion")) {
            entries.push_back(events[i].kind + ": " + events[i].message);
        }
    }
    // Moves past the events of other logs too, so they are not looked at again.
    seen = events.size();
    return entries;
}

bool anyContains(const std::vector<std::string>& entries, std::string_view text) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
}

// The host goes into both the protection space and the trust. An empty chain still makes a trust
// object, which is a different case from a challenge with none.
URLAuthenticationChallenge challengeFor(std::vector<SecCertificate> chain, std::string host = "api.example") {
    URLAuthenticationChallenge challenge;
    challenge.protectionSpace.host = host;
    challenge.protectionSpace.serverTrust = std::make_shared<const SecTrust>(std::move(chain), host);
    return challenge;
}

// leaf-<kind> then the intermediate, then the authority: the verified chain.
std::vector<SecCertificate> chainOf(const std::string& leaf) {
    // The order matters: the authority has to be last, because the pin check walks from that end
    // towards the leaf.
    auto chain = certificates(leaf);
    chain.push_back(certificates("ca").at(0));
    return chain;
}

TEST(CertificatePinningTests, eachKeyKindHashesToItsSubjectPublicKeyInfoOrIsSkippedWithItsText) {
    journal();
    takeEntries();
    struct Case {
        const char* certificate;
        const char* unsupportedText;  // null for a supported kind
    };
    const Case cases[] = {
        {"leaf-rsa2048", nullptr},
        {"leaf-rsa3072", nullptr},
        {"leaf-rsa4096", nullptr},
        {"leaf-p256", nullptr},
        {"leaf-p384", nullptr},
        {"leaf-p521", nullptr},
        {"leaf-rsa1024", "Public key algorithm (RSA) or length (1024) from certificate 'nvk test leaf rsa1024 (test only)' "
                         "are not supported"},
        {"leaf-ed25519", "Public key algorithm (ED25519) or length (256) from certificate 'nvk test leaf ed25519 (test "
                         "only)' are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        const auto leaf = certificates(c.certificate).at(0);
        const auto hash = publicKeyHash(leaf);
        if (!c.unsupportedText) {
            ASSERT_TRUE(hash);
            EXPECT_EQ(*hash, spkiDigest(leaf));
            // 32 digest bytes in base64: ten groups of 3 bytes give 40 characters, and the 2 bytes
            // left over give 4 more with padding.
            EXPECT_EQ(hash->size(), 44u);
            EXPECT_TRUE(takeEntries().empty());
        } else {
            // An unsupported key gives no hash and exactly one plain log entry, not an assertion.
            EXPECT_FALSE(hash);
            EXPECT_EQ(takeEntries(), (std::vector<std::string>{std::string("log: ") + c.unsupportedText}));
        }
    }
}

TEST(CertificatePinningTests, theWalkStartsAtTheAnchorEndAndSkipsUnsupportedKeys) {
    journal();
    // Hashed before the journal is drained, so nothing this call might log counts against the
    // checks below.
    const auto root = *publicKeyHash(certificates("ca").at(0));
    const auto rsa1024 = chainOf("leaf-rsa1024");
    takeEntries();

    // Pinned at the root: one hash, nothing logged, the leaf never looked at.
    CertificatePinning atRoot({root}, BackendEnvironment::production);
    const auto accepted = atRoot.handleAuthenticationChallenge(challengeFor(rsa1024));
    EXPECT_EQ(accepted.disposition, AuthChallengeDisposition::useCredential);
    ASSERT_TRUE(accepted.credential);
    // Hashing the 1024-bit leaf would have logged its unsupported key, so an empty journal shows
    // that the walk stopped at the root.
    EXPECT_TRUE(takeEntries().empty());

    // Pinned only at the leaf: found after every other certificate.
    const auto leafPin = *publicKeyHash(chainOf("leaf-p521").at(0));
    CertificatePinning atLeaf({leafPin}, BackendEnvironment::production);
    EXPECT_EQ(atLeaf.handleAuthenticationChallenge(challengeFor(chainOf("leaf-p521"))).disposition,
              AuthChallengeDisposition::useCredential);

    // An unsupported leaf key never matches, even when "pinned".
    CertificatePinning none({"not-a-pin"}, BackendEnvironment::production);
    // The pin equals no hash, so the walk has to go through the whole chain, including the leaf
    // that cannot be hashed.
    const auto refused = none.handleAuthenticationChallenge(challengeFor(rsa1024));
    EXPECT_EQ(refused.disposition, AuthChallengeDisposition::cancelAuthenticationChallenge);
    EXPECT_FALSE(refused.credential);
    const auto entries = takeEntries();
    EXPECT_TRUE(anyContains(entries, "log: Error getting public key from certificate 'nvk test leaf rsa1024 (test only)'"));
    // The report lists the leaf first although the walk reaches it last, and prints (nil) where
    // there is no hash.
    EXPECT_TRUE(anyContains(entries, "Request host: api.example\nCertificates:\n\t- 'nvk test leaf rsa1024 (test only)' hash: '(nil)'"));
    EXPECT_TRUE(anyContains(entries, "\t- 'nvk test authority (test only)' hash: '" + root + "'"));
    // The short refusal entry comes after the detailed report, so it must be the last one.
    EXPECT_EQ(entries.back(), "log: Failing request to api.example due to certificate pinning error");
}

TEST(CertificatePinningTests, theFailureReportIsWrittenOncePerDistinctText) {
    journal();
    CertificatePinning pinning({"not-a-pin"}, BackendEnvironment::production);
    takeEntries();
    auto countReports = [](const std::vector<std::string>& entries) {
        return std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
            return entry.find("No certificate in the chain matched") != std::string::npos;
        });
    };
    // Same host and same chain give the same report text, so the second refusal adds only its
    // short entry: one report, two refusals.
    pinning.handleAuthenticationChallenge(challengeFor(chainOf("leaf-p256"), "one.example"));
    pinning.handleAuthenticationChallenge(challengeFor(chainOf("leaf-p256"), "one.example"));
    auto entries = takeEntries();
    EXPECT_EQ(countReports(entries), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "log: Failing request to one.example due to certificate pinning error"),
              2);
    // The host is part of the report, so another host makes a new text and is reported although
    // the chain is the same.
    pinning.handleAuthenticationChallenge(challengeFor(chainOf("leaf-p256"), "two.example"));
    EXPECT_EQ(countReports(takeEntries()), 1);
}

TEST(CertificatePinningTests, aChallengeWithoutTrustIsCancelled) {
    journal();
    takeEntries();
    CertificatePinning pinning({"x"}, BackendEnvironment::production);
    // A default challenge has no trust object. It is refused with a single entry, before there is
    // a chain to report on.
    EXPECT_EQ(pinning.handleAuthenticationChallenge(URLAuthenticationChallenge{}).disposition,
              AuthChallengeDisposition::cancelAuthenticationChallenge);
    EXPECT_EQ(takeEntries(), (std::vector<std::string>{"log: No server trust in URL authentication challenge"}));
    // Here the trust exists but holds no certificates: with nothing to match, the answer is still
    // to cancel.
    EXPECT_EQ(pinning.handleAuthenticationChallenge(challengeFor({})).disposition,
              AuthChallengeDisposition::cancelAuthenticationChallenge);
}

TEST(CertificatePinningTests, preferencePinsApplyToARecognisedApplicationOnly) {
    const auto& builtIn = CertificatePinning::builtInPublicKeyHashes();
    // An exact count, so adding or removing a built-in pin has to be matched by a change here.
    EXPECT_EQ(builtIn.size(), 31u);
    auto defaults = UserDefaults::make("pinning-tests", std::nullopt);
    // Must not be one of the built-in pins, or the set would stay at 31 instead of growing to 32.
    const std::string extra = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    defaults->set(PropertyList(PropertyList::Array{PropertyList(extra)}), CertificatePinning::kPreferenceKey);
    // The stored value is well formed here, so it is the unknown application alone that leaves it
    // out.
    EXPECT_EQ(CertificatePinning::pinsFor(BuildInfo::Application::unknown, *defaults), builtIn);
    const auto recognised = CertificatePinning::pinsFor(BuildInfo::Application::quorREL, *defaults);
    EXPECT_EQ(recognised.size(), builtIn.size() + 1);
    EXPECT_TRUE(recognised.contains(extra));

    // A bare string instead of an array, and an array with one element that is not a string.
    // Either way the whole preference is dropped, including the valid pin in the second case.
    for (const PropertyList& malformed : {PropertyList(extra), PropertyList(PropertyList::Array{PropertyList(extra), PropertyList(true)})}) {
        defaults->set(malformed, CertificatePinning::kPreferenceKey);
        EXPECT_EQ(CertificatePinning::pinsFor(BuildInfo::Application::quorREL, *defaults), builtIn);
    }
}

}  // namespace certificate_pinning_tests
}  // namespace nvk
