// The identity service's texts: the first byte picks the reader, the rest
// is the input. Token answers and stored forms must be read or refused,
// ID tokens validated or refused with IDTokenValidationError, callback
// URLs give a code or a WebAuthError; nothing else may escape.
//
// ID tokens come two ways. As whole tokens (first byte 2 modulo 8), which
// rarely get past the signature. And as a header and claims (first byte 6
// modulo 8: the header's JSON, a NUL, the claims' JSON; without a NUL a
// plain RS256 header and the whole input as claims) that the harness signs
// with a key of its own and offers with that key's set, so that every
// claim check (issuer, subject, audience, expiry, start, issue time, nonce)
// is reached.
#include "nvk/IdentityCredentials.h"
#include "nvk/IdentityCrypto.h"
#include "nvk/IdentityErrors.h"
#include "nvk/IdentityJWT.h"
#include "nvk/IdentityWebAuth.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identity_input_fuzz {

std::string base64URL(std::string_view bytes) {
    return nvk::identity::base64URL({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The harness's signing key, made once, and its public key set.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    std::string keySet;

    SigningKey() {
        key = EVP_RSA_gen(2048);
        if (!key) std::abort();
        auto member = [this](const char* name) {
            BIGNUM* number = nullptr;
            if (EVP_PKEY_get_bn_param(key, name, &number) != 1) std::abort();
            std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
            BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
            BN_free(number);
            return base64URL(bytes);
        };
        keySet = R"({"keys":[{"kty":"RSA","kid":"harness","use":"sig","n":")" + member(OSSL_PKEY_PARAM_RSA_N) +
                 R"(","e":")" + member(OSSL_PKEY_PARAM_RSA_E) + R"("}]})";
    }

    // header.claims.signature, RS256 over the first two as given.
    std::string sign(std::string_view header, std::string_view claims) const {
        std::string token = base64URL(header) + "." + base64URL(claims);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::size_t length = 0;
        if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
            EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(token.data()),
                           token.size()) != 1) {
            std::abort();
        }
        std::string signature(length, '\0');
        if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(token.data()), token.size()) != 1) {
            std::abort();
        }
        signature.resize(length);
        return token + "." + base64URL(signature);
    }
};

const SigningKey& signingKey() {
    static const SigningKey* const key = new SigningKey();
    return *key;
}

// Signs the fuzzed header and claims and validates them: whatever passes
// carries exactly those claims.
void validateSignedClaims(std::string_view input, const nvk::identity::IDTokenExpectations& expected) {
    const auto separator = input.find('\0');
    const std::string_view header = separator == std::string_view::npos ? R"({"alg":"RS256","typ":"JWT"})"
                                                                         : input.substr(0, separator);
    const std::string_view claims = separator == std::string_view::npos ? input : input.substr(separator + 1);
    if (header.empty() || claims.empty()) return;
    const auto& key = signingKey();
    const std::string token = key.sign(header, claims);
    try {
        nvk::identity::validateIDToken(token, key.keySet, expected);
    } catch (const nvk::identity::IDTokenValidationError&) {
        return;
    }
    if (nvk::identity::jwtPayloadText(token) != std::string(claims)) std::abort();
}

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
        if (data[0] % 8 == 6) {
            validateSignedClaims(input, {"https://id.test/", "app_x", "nonce", now});
            break;
        }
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
