// An access token as the identity service (or anyone) hands it over: the
// decoder and every claim reader must answer or refuse, never fail
// otherwise.
#include "nvk/IdentityClaims.h"
#include "nvk/JWT.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    try {
        const auto jwt = nvk::JWT::decode(token);
        (void)nvk::userID(jwt);
        (void)nvk::ssoConnectionID(jwt);
        (void)nvk::isSignup(jwt);
        (void)nvk::authenticatedConnection(jwt);
        (void)nvk::Auth0ProfileClaim::make(jwt);
        (void)jwt.issuedAt();
    } catch (const nvk::Error&) {
    }
    return 0;
}
