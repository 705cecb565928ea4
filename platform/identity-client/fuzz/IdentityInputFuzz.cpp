// The identity service's texts: the first byte picks the reader, the rest
// is the input. Token answers and stored forms must be read or refused,
// ID tokens validated or refused with IDTokenValidationError, callback
// URLs give a code or a WebAuthError; nothing else may escape.
#include "nvk/IdentityCredentials.h"
#include "nvk/IdentityErrors.h"
#include "nvk/IdentityJWT.h"
#include "nvk/IdentityWebAuth.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace identity_input_fuzz {

constexpr std::string_view kKeySet =
    R"({"keys":[{"kty":"RSA","kid":"fake-key-1","use":"sig","e":"AQAB","n":"sXchDaQebHnPiGvyDOAT4saGEUetSyo9MKLOoWFsueri23bOdgWp4Dy1WlUzewbgBHod5pcM9H95GQRV3JDXboIRROSBigeC5yjU1hGzHHyXss8UDprecbAYxknTcQkhslANGRUZmdTOQ5qTRsLAt6BTYuyvVRdhS8exSZEy_c4gs_7svlJJQ4H9_NxsiIoLwAEk7-Q3UXERGYw_75IDrGA84-lA_-Ct4eTlXHBIY2EaV7t7LjJaynVJCpkv4LKjTTAumiGUIuQhrNhZLuF_RJLqHpM2kgWFLU7-VTdL1VbC2tejvcI2BlMkEpk1BzBZI0KQB0GaDWFLN-aEAw3vRw"}]})";

}  // namespace identity_input_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace identity_input_fuzz;
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const nvk::Date now{std::chrono::duration<double>(1'700'000'000)};
    switch (data[0] % 4) {
    case 0:
        if (auto credentials = nvk::identity::parseTokenResponse(input, now)) {
            if (credentials->accessToken.empty()) std::abort();
            // What is read is stored and read back alike.
            if (nvk::identity::Credentials::fromJSON(credentials->toJSON()) != credentials) std::abort();
        }
        break;
    case 1:
        (void)nvk::identity::Credentials::fromJSON(input);
        break;
    case 2:
        (void)nvk::identity::jwtPayloadText(input);
        try {
            nvk::identity::validateIDToken(input, kKeySet, {"https://id.test/", "app_x", "nonce", now});
        } catch (const nvk::identity::IDTokenValidationError&) {
        }
        break;
    default:
        if (auto url = nvk::URL::parse(input)) {
            try {
                (void)nvk::identity::authorizationCode(*url, "state");
            } catch (const nvk::identity::WebAuthError&) {
            }
        }
        break;
    }
    return 0;
}
