#pragma once
// A local stand-in for the identity service, for tests, benchmarks and the
// demo: HTTPS on 127.0.0.1 with the build's test certificate authority.
//
// - GET  <authorizePath>: checks client, redirect address, response type,
//   an S256 challenge and a state, keeps a single-use code bound to them
//   and the nonce, and redirects (302) to the redirect address with code
//   and state (or with the scripted error).
// - POST /oauth/token (JSON or form body), grants:
//   "authorization_code": the code once, its redirect address, and
//   base64url(SHA-256(code_verifier)) equal to the challenge;
//   "refresh_token": rotation (each answer carries a new refresh token and
//   the used one is spent); a spent one answers 401 with
//   {"error": {"code": "refresh_token_reused"}} and revokes its family;
//   scripted: expired (401 "refresh_token_expired"), MFA (401
//   {"error": "mfa_required"});
//   "urn:ietf:params:oauth:grant-type:token-exchange": an ID token this
//   service issued (subject_token, of the type
//   "urn:ietf:params:oauth:token-type:id_token" or "urn:authapi:id-token")
//   for new credentials.
//   While answers are held, token requests wait (without the state's
//   lock) until they are released or the server stops, before or after
//   granting.
// - POST /oauth/revoke: revokes a refresh token's family.
// - GET  /.well-known/jwks.json: the public signing key.
// Tokens are RS256 JWTs signed with a key made once per process.

#include "LoopbackHTTPSServer.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace nvk::test {

class FakeIdentityServer {
public:
    static constexpr const char* kClientID = "app_fakeclient0000000000000000";
    static constexpr const char* kAuthorizePath = "/api/accounts/authorize";

    explicit FakeIdentityServer(std::string clientID = kClientID);
    FakeIdentityServer(const FakeIdentityServer&) = delete;
    FakeIdentityServer& operator=(const FakeIdentityServer&) = delete;

    // "https://127.0.0.1:<port>"; the issuer is that with a trailing "/".
    std::string domainURL() const;
    std::string issuer() const;
    std::string host() const;
    static std::string authorityFile();
    void stop();

    // Claims merged into every access token's payload (a JSON object; a
    // null member removes the claim).
    void setAccessTokenClaims(const std::string& json);
    // The same for ID tokens, to make them wrong on purpose.
    void setIDTokenClaims(const std::string& json);
    // ID tokens signed with a key that is not in the key set.
    void setSignsIDTokensWithUnknownKey(bool unknown);
    void setAccessTokenLifetime(int seconds);
    // The subject ("sub") of the tokens: "auth0|user-1" by default.
    void setSubject(const std::string& subject);
    // Refresh answers carry no refresh token (rotation off).
    void setRotatesRefreshTokens(bool rotates);
    void setRefreshTokensExpired(bool expired);
    void setRequiresMFA(bool required);
    // The authorize request redirects with this error instead of a code.
    void setAuthorizeError(const std::string& error, const std::string& description);
    // The next token answers: this status and body (status 0: normal).
    void setTokenFailure(int status, const std::string& body);
    // Token requests wait while held; releasing lets them all go on. Held
    // before granting, a request has changed nothing yet; held after, the
    // grant is done (a refresh token spent, new tokens issued) and only
    // the answer waits, as when it is still on its way.
    enum class HoldPoint { beforeGranting, afterGranting };
    void holdTokenAnswers(bool hold, HoldPoint point = HoldPoint::beforeGranting);
    // Token requests waiting now.
    std::size_t heldTokenRequestCount() const;

    // Query items of each authorize request, in order.
    std::vector<std::map<std::string, std::string>> authorizeRequests() const;
    // Parameters of each token request, in order.
    std::vector<std::map<std::string, std::string>> tokenRequests() const;
    std::size_t tokenRequestCount(const std::string& grantType) const;
    // The "NVK-Device-Id" header of each token and revoke request, in
    // order (empty when absent).
    std::vector<std::string> tokenRequestDeviceIDs() const;
    std::vector<std::string> revokeRequestDeviceIDs() const;
    std::vector<std::string> revokedTokens() const;
    // The refresh token last issued (empty when none).
    std::string lastRefreshToken() const;
    // A signed token for given claims with the service's key (for tests of
    // readers and validators); unknownKey signs with the other key;
    // headerJSON (an object) adds header members.
    std::string sign(const std::string& claimsJSON, bool unknownKey = false, const std::string& headerJSON = {}) const;
    // The key set's JSON text.
    std::string keySet() const;

private:
    struct State;
    void addRoutes(httplib::Server& server);
    // Under the state's lock: records a token request and answers it.
    static void answerTokenRequest(State& state, const httplib::Request& request,
                                   std::map<std::string, std::string> params, httplib::Response& response);

    std::shared_ptr<State> state_;
    // Last: stops before the state its handlers use goes.
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
