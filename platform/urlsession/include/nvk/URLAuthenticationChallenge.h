#pragma once
// An authentication challenge of a URL load and a delegate's answer. The
// session raises one kind: a server-trust challenge, once per new TLS
// connection, after OpenSSL has verified the server's chain, its dates and
// its host name; the challenge's trust carries that verified chain.

#include "nvk/SecTrust.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

inline constexpr std::string_view NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string authenticationMethod{NSURLAuthenticationMethodServerTrust};
    // Present for a server-trust challenge.
    std::shared_ptr<const SecTrust> serverTrust;
};

struct URLAuthenticationChallenge {
    URLProtectionSpace protectionSpace;
};

struct URLCredential {
    // `NSURLCredential initWithTrust:`.
    explicit URLCredential(std::shared_ptr<const SecTrust> serverTrust) : trust(std::move(serverTrust)) {}
    std::shared_ptr<const SecTrust> trust;
};

// The platform's numbering. For a server-trust challenge useCredential and
// performDefaultHandling accept the verified server; cancel and reject
// refuse it, and the task fails with URLError cancelled (-999).
enum class AuthChallengeDisposition : int {
    useCredential = 0,
    performDefaultHandling = 1,
    cancelAuthenticationChallenge = 2,
    rejectProtectionSpace = 3,
};

struct AuthChallengeAnswer {
    AuthChallengeDisposition disposition = AuthChallengeDisposition::performDefaultHandling;
    std::optional<URLCredential> credential;
};

}  // namespace nvk
