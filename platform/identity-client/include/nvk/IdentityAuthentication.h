#pragma once
// The identity service's authentication API: the token endpoint
// ("/oauth/token": authorization-code, refresh-token and other grants),
// revocation ("/oauth/revoke") and the key set ("/.well-known/jwks.json"),
// on the URL session.
//
// Requests are POSTs of a JSON object of text parameters, never redirected
// (a redirect answer is a failure). Answers are read up to
// kMaxCredentialsBytes; a longer one fails as it is read. A status outside
// 200...299 throws AuthenticationError with the body as its information
// dictionary; a success whose body is not the expected shape throws
// AuthenticationError with "invalid_response". Transport failures are the
// session's URLErrors. Copies share nothing mutable; any thread.

#include "nvk/Async.h"
#include "nvk/IdentityCredentials.h"
#include "nvk/URL.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nvk {
class URLSession;
}

namespace nvk::identity {

class IdentityLogger;

using Parameters = std::map<std::string, std::string>;
using Headers = std::map<std::string, std::string>;

class Authentication {
public:
    // domainURL: "https://" and the identity host (no path).
    Authentication(std::string clientID, URL domainURL, std::shared_ptr<URLSession> session = nullptr);

    const std::string& clientID() const { return clientID_; }
    const URL& domainURL() const { return domainURL_; }
    const std::shared_ptr<URLSession>& session() const { return session_; }

    Authentication& logging(std::shared_ptr<IdentityLogger> logger);
    // The clock that dates expiries (the system clock by default).
    Authentication& clock(std::function<Date()> now);
    Date now() const { return now_(); }

    // grant_type "authorization_code" with the PKCE verifier.
    Async<Credentials> codeExchange(std::string code, std::string verifier, std::string redirectURI) const;
    // grant_type "refresh_token". The answer's refresh token is kept as it
    // comes (none when it carries none): keeping the old one is the
    // caller's choice.
    Async<Credentials> renew(std::string refreshToken, std::optional<std::string> scope = std::nullopt,
                             Parameters extraParameters = {}, Headers headers = {}) const;
    // Any grant: client_id is added.
    Async<Credentials> token(Parameters parameters, Headers headers = {}) const;
    Async<void> revoke(std::string refreshToken, Headers headers = {}) const;
    // The key set's JSON text.
    Async<std::string> jwks() const;

private:
    struct Answer;
    Async<Answer> post(std::string path, Parameters parameters, Headers headers) const;

    std::string clientID_;
    URL domainURL_;
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<IdentityLogger> logger_;
    std::function<Date()> now_;
};

}  // namespace nvk::identity
