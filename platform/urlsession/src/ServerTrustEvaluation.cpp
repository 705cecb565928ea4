#include "nvk/ServerTrustEvaluation.h"

#include "nvk/ContainedCall.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace nvk {

namespace {

// Called by OpenSSL inside a handshake: an exception must not unwind through
// its frames. One that escapes refuses the server.
int verifyCertificate(X509_STORE_CTX* storeContext, void* argument) noexcept {
    try {
        return static_cast<const ServerTrustEvaluation*>(argument)->evaluate(storeContext);
    } catch (...) {
        reportEscapedException();
        X509_STORE_CTX_set_error(storeContext, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
}

bool isIPAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

void ServerTrustEvaluation::installInto(SSL_CTX* context) const {
    // A connection can outlive the load that made it (a kept-alive one
    // serves the next load), and with it this object. A new handshake asked
    // later would call back into it: renegotiation is refused, so the only
    // check is the one of the handshake the load itself made.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_cert_verify_callback(context, &verifyCertificate, const_cast<ServerTrustEvaluation*>(this));
}

int ServerTrustEvaluation::evaluate(void* opaque) const {
    auto* storeContext = static_cast<X509_STORE_CTX*>(opaque);
    auto [host, port] = peer_();
    // Bracketed IPv6 literals come without their brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(storeContext);
    const bool hostSet = isIPAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1
                                           : X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) == 1;
    if (!hostSet || host.empty()) {
        X509_STORE_CTX_set_error(storeContext, X509_V_ERR_HOSTNAME_MISMATCH);
        return 0;
    }
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_verify_cert(storeContext) != 1) return 0;

    // The chain as verified, never the one the peer sent: certificates the
    // peer appended without a path to the anchor are not in it.
    std::vector<SecCertificate> chain;
    if (STACK_OF(X509)* verified = X509_STORE_CTX_get0_chain(storeContext)) {
        for (int index = 0; index < sk_X509_num(verified); ++index) {
            chain.push_back(SecCertificate::retaining(sk_X509_value(verified, index)));
        }
    }
    URLAuthenticationChallenge challenge;
    challenge.protectionSpace.host = host;
    challenge.protectionSpace.port = port;
    challenge.protectionSpace.serverTrust = std::make_shared<const SecTrust>(std::move(chain), host);
    const auto answer = decide_ ? decide_(challenge) : AuthChallengeAnswer{};
    switch (answer.disposition) {
    case AuthChallengeDisposition::useCredential:
    case AuthChallengeDisposition::performDefaultHandling:
        return 1;
    case AuthChallengeDisposition::cancelAuthenticationChallenge:
    case AuthChallengeDisposition::rejectProtectionSpace:
        break;
    }
    refused_ = true;
    X509_STORE_CTX_set_error(storeContext, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}  // namespace nvk
