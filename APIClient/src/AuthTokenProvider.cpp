/*
 * Hands out access tokens by forwarding to a shared auth object, with one provider registered as a
 * singleton for the whole process.
 */
#include "nvk/AuthTokenProvider.h"

#include "nvk/Auth.h"
#include "nvk/AuthRegistrations.h"
#include "nvk/MainExecutor.h"
#include "nvk/Scopes.h"

namespace nvk {

Async<Token> AuthTokenProvider::token() {
    // The local copy keeps the auth object alive across the await, even if this provider is
    // destroyed meanwhile.
    auto auth = auth_;
    co_return (co_await auth->token()).token;
}

Async<Token> AuthTokenProvider::renewCredentials() {
    auto auth = auth_;
    co_return co_await auth->renewCredentials();
}

Factory<std::shared_ptr<TokenRenewing>> authTokenProviderRegistration(const Container& container) {
    return Factory<std::shared_ptr<TokenRenewing>>(container, "authTokenProvider",
                                                   [container]() -> std::shared_ptr<TokenRenewing> {
                                                       return std::make_shared<AuthTokenProvider>(
                                                           mainActorValue(authRegistration(container)));
                                                   })
        .singleton();
}

Async<std::shared_ptr<TokenRenewing>> processAuthTokenProvider() {
    // Resolving may build the provider through mainActorValue, so the switch must come first.
    co_await MainExecutor::shared().hop();
    co_return authTokenProviderRegistration().resolve();
}

}  // namespace nvk
