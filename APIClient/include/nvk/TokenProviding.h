#pragma once
// Where the authenticated clients get the signed-in user's token: the
// sign-in facade answers it with its own token request (on the main
// executor, renewing the credentials first when needed), through a small
// adapter of the application's:
//
//     class AuthTokenProvider final : public TokenProviding {
//         Async<Token> token() override { co_return (co_await auth->token()).token; }
//     };
//
// Implementations must be safe to call from concurrent requests.

#include "nvk/Async.h"
#include "nvk/Token.h"

namespace nvk {

class TokenProviding {
public:
    virtual ~TokenProviding() = default;
    // A token that stays valid for at least 60 s more; throws the
    // provider's error when none can be supplied.
    virtual Async<Token> token() = 0;
};

}  // namespace nvk
