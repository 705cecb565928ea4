#pragma once
// The sign-in facade as the signed clients see it: its token, and the
// renewal of its credentials. Auth runs one renewal at a time and lets
// later callers await the one in flight, so the clients add no lock.

#include "nvk/Async.h"
#include "nvk/Factory.h"
#include "nvk/Token.h"
#include "nvk/TokenProviding.h"

#include <memory>

namespace nvk {

class Auth;

// A token provider that can also renew the credentials behind its tokens.
class TokenRenewing : public TokenProviding {
public:
    // Renews the credentials and returns the new token; concurrent callers
    // share one renewal. Throws the provider's error.
    virtual Async<Token> renewCredentials() = 0;
};

// The adapter over Auth::token() and Auth::renewCredentials() (each hops to
// the main executor itself). Any thread.
class AuthTokenProvider final : public TokenRenewing {
public:
    explicit AuthTokenProvider(std::shared_ptr<Auth> auth) : auth_(std::move(auth)) {}
    Async<Token> token() override;
    Async<Token> renewCredentials() override;
    const std::shared_ptr<Auth>& auth() const { return auth_; }

private:
    std::shared_ptr<Auth> auth_;
};

// "authTokenProvider": the adapter over the container's "auth", one for the
// process. The facade is read on the main executor: resolve it there (tests
// register their own provider).
Factory<std::shared_ptr<TokenRenewing>> authTokenProviderRegistration(const Container& container = Container::shared());

// The process-wide provider, resolved on the main executor.
Async<std::shared_ptr<TokenRenewing>> processAuthTokenProvider();

}  // namespace nvk
