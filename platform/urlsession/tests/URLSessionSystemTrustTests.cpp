/*
 * Covers the default trust store: when the bundle has to be parsed next to a hashed folder, and
 * that a store from either source accepts a server. The first test calls the detail functions
 * directly on files in scratch folders. The second performs a real load in a child process whose
 * SSL_CERT_FILE and SSL_CERT_DIR point at the test authority, and reads the outcome from the
 * child's exit status. The variables are set before the child makes its session.
 */
#include "ExtraCertificateAuthorities.h"
#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nvk {
namespace url_session_system_trust_tests {

namespace fs = std::filesystem;
using test::TestHTTPSServer;

// A folder removed with the test.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        // mkdtemp overwrites the X's in place, so it needs a writable string and not a constant.
        std::string pattern = (fs::temp_directory_path() / "nvk-trust-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The name OpenSSL looks a certificate up by in a hashed folder.
std::string subjectHashName(const std::string& pemFile) {
    FILE* file = std::fopen(pemFile.c_str(), "r");
    X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    char name[16] = {};
    // Eight hex digits, a dot and the number 0 make ten characters, so 16 bytes hold them. An
    // unreadable certificate leaves the name empty.
    if (certificate) std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    return name;
}

TEST(URLSessionSystemTrustTests, theBundleIsParsedOnlyWhenTheFolderCannotStandInForIt) {
    ScratchFolder hashed, plain, missing, bundles;
    std::ofstream(hashed.path / "0a1b2c3d.0") << "x";
    std::ofstream(plain.path / "ca-certificates.crt") << "x";
    std::ofstream(plain.path / "0a1b2c3d.r0") << "x";  // a revocation list, not a certificate
    fs::remove(missing.path);
    const fs::path defaultBundle = bundles.path / "cert.pem", otherBundle = bundles.path / "other.pem";
    std::ofstream(defaultBundle) << "x";
    std::ofstream(otherBundle) << "x";
    // The link resolves to the default bundle under another path, so comparing the paths as text
    // would ask for the bundle needlessly.
    fs::create_symlink(defaultBundle, bundles.path / "link.pem");
    const std::string sameBundle = (bundles.path / "link.pem").string(), another = otherBundle.string();
    struct Case {
        const char* environmentFile;
        fs::path folder;
        bool needed;
    };
    for (const Case& c : {Case{nullptr, hashed.path, false}, Case{sameBundle.c_str(), hashed.path, false},
                          Case{another.c_str(), hashed.path, true}, Case{nullptr, plain.path, true},
                          Case{nullptr, missing.path, true}}) {
        SCOPED_TRACE(c.folder.string() + " " + (c.environmentFile ? c.environmentFile : "-"));
        EXPECT_EQ(detail::bundleNeeded(c.environmentFile, defaultBundle, c.folder), c.needed);
    }
    for (const char* name : {"0a1b2c3d.0", "ABCDEF01.12"}) EXPECT_TRUE(detail::isSubjectHashName(name)) << name;
    for (const char* name : {"0a1b2c3d", "0a1b2c3d.", "0a1b2c3g.0", "0a1b2c3d.r0", "0a1b2c3d.0.pem", "cert.pem"}) {
        EXPECT_FALSE(detail::isSubjectHashName(name)) << name;
    }
}

// The system store is built once per process, so each way of building it
// runs in a fresh process.
void fetchTrustingOnlyTheSystem(bool throughFolder) {
    ScratchFolder folder;
    // Just one source holds the authority: in the bundle case the folder is set but stays empty.
    if (throughFolder) {
        fs::copy_file(TestHTTPSServer::authorityFile(), folder.path / subjectHashName(TestHTTPSServer::authorityFile()));
        ::unsetenv("SSL_CERT_FILE");
    } else {
        ::setenv("SSL_CERT_FILE", TestHTTPSServer::authorityFile().c_str(), 1);
    }
    ::setenv("SSL_CERT_DIR", folder.path.c_str(), 1);
    TestHTTPSServer server;
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    try {
        blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/1")))));
    } catch (...) {
        std::_Exit(1);
    }
    // _Exit skips static destructors and atexit handlers, so the status is the load's outcome
    // alone.
    std::_Exit(0);
}

TEST(URLSessionSystemTrustTests, aServerSignedByASystemAuthorityIsTrustedFromTheFolderOrTheBundle) {
    // This style runs the test binary again for each child, so no store built earlier in this
    // process is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fetchTrustingOnlyTheSystem(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fetchTrustingOnlyTheSystem(false), testing::ExitedWithCode(0), "");
}

}  // namespace url_session_system_trust_tests
}  // namespace nvk
