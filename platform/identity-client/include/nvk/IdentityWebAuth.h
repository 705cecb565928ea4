#pragma once
// Web sign-in with the authorization-code flow and PKCE (RFC 7636, S256).
//
//   WebAuth web(authentication, redirectURL);
//   web.authorizeURL(url).audience(a).scope(s).connection(c).parameters(p);
//   Credentials c = co_await web.start(provider);
//
// start() makes a verifier, a state and a nonce (32 secure random bytes
// each, base64url), builds the authorize URL, and hands it to the
// provider's user agent. The transaction then waits until the host passes
// its callback URL to WebAuthentication::resume() (a custom-scheme
// redirect, or a loopback test agent), the agent reports a failure, or
// WebAuthentication::cancel() is called. A callback is the transaction's
// only when it returns the transaction's state: any page can open the
// callback address, so one without the state, or with another, is not
// taken (error answers included) and the transaction goes on waiting. On
// its callback it takes the code (or the service's error), exchanges it
// with the verifier, fetches the key set and validates the ID token
// (issuer, audience = client, nonce, expiry, RS256).
//
// One transaction at a time, process-wide: a second start() while one is
// waiting fails with transactionActiveAlready. Cancelling the awaiting task
// cancels the transaction (userCancelled).
//
// The authorize URL's protocol parameters (client_id, response_type,
// redirect_uri, state, nonce, code_challenge, code_challenge_method) are
// set last, so extra parameters cannot replace them.

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/IdentityAuthentication.h"
#include "nvk/IdentityCredentials.h"
#include "nvk/URL.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nvk::identity {

// What shows the authorize page. start() opens it; finish() is called once
// when the transaction ends (close the page; error null on success).
class WebAuthUserAgent {
public:
    virtual ~WebAuthUserAgent() = default;
    virtual void start() = 0;
    virtual void finish(const ErrorPtr& error) = 0;
};

// Makes the user agent for an authorize URL. The callback reports a
// failure of the agent itself (a WebAuthError userCancelled when the user
// closed the page); success comes through WebAuthentication::resume().
using WebAuthProvider = std::function<std::shared_ptr<WebAuthUserAgent>(
    const URL& authorizeURL, std::function<void(const ErrorPtr&)> callback)>;

// The code of a callback URL, checked in this order: the state
// (invalidState unless exactly one "state" item equals expectedState), an
// "error" item (authorizeFailed, with "error" and "error_description" cut
// to 512 bytes in the user info), the code (noAuthorizationCode when
// missing or empty). An error answer without the state is not the
// service's.
std::string authorizationCode(const URL& callbackURL, const std::string& expectedState);

class WebAuthentication {
public:
    enum class CallbackOutcome {
        // The transaction in progress took the URL: its redirect address
        // (scheme, host and path compared exactly) and its state.
        taken,
        // No transaction waits for a URL of that address.
        notWaitedFor,
        // A transaction waits at that address, but the URL does not return
        // its state (none, another, or more than one): it is left waiting.
        foreignState,
    };
    // Offers a callback URL to the transaction in progress. Any thread.
    static CallbackOutcome offer(const URL& callbackURL);
    // offer() == taken.
    static bool resume(const URL& callbackURL);
    // Ends the transaction in progress with userCancelled. Any thread.
    static void cancel();
    // Whether a transaction is waiting.
    static bool isActive();
};

class WebAuth {
public:
    WebAuth(Authentication authentication, std::string redirectURL);

    // Default: the identity host with the path "/authorize".
    WebAuth& authorizeURL(URL url);
    WebAuth& audience(std::string audience);
    WebAuth& scope(std::string scope);
    WebAuth& connection(std::string connection);
    WebAuth& parameters(std::map<std::string, std::string> parameters);
    // Default: the identity host's URL with a trailing "/".
    WebAuth& issuer(std::string issuer);
    WebAuth& leeway(double seconds);

    const Authentication& authentication() const { return authentication_; }

    // The authorize URL for given protocol values (what start() opens).
    std::optional<URL> buildAuthorizeURL(const std::string& state, const std::string& nonce,
                                         const std::string& challenge) const;

    Async<Credentials> start(WebAuthProvider provider) const;

private:
    Authentication authentication_;
    std::string redirectURL_;
    std::optional<URL> authorizeURL_;
    std::optional<std::string> audience_;
    std::string scope_ = "openid profile email";
    std::optional<std::string> connection_;
    std::map<std::string, std::string> parameters_;
    std::optional<std::string> issuer_;
    double leeway_ = 60;
};

}  // namespace nvk::identity
