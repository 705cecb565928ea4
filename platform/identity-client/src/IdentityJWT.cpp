/*
 * Decides whether an ID token may be believed, and offers a separate reader for a token's payload
 * text. Validation splits the token, decodes its parts, checks the signature against the key set,
 * and only then judges the claims. The first broken rule throws an IDTokenValidationError whose
 * code names it; a normal return means that all checks passed. The helpers that read members
 * return nothing for a wrong type, so a mistyped claim is treated like a missing one.
 */
#include "nvk/IdentityJWT.h"

#include "nvk/IdentityErrors.h"
#include "nvk/JSONDecoder.h"

#include <cjose/cjose.h>
#include "nvk/JSON.h"

#include <array>
#include <cmath>
#include <memory>

namespace nvk::identity {

namespace {

using ValidationCode = IDTokenValidationError::Code;

constexpr std::size_t kMaxJWTNesting = 16;
// A key set is small; a large one is not the service's.
constexpr std::size_t kMaxKeySetBytes = 64 * 1024;

[[noreturn]] void fail(ValidationCode code, std::string description) { throw IDTokenValidationError(code, std::move(description)); }

// Strict decoder for unpadded base64url: "=", whitespace and the "+" and "/" of plain base64 are
// all refused. "QQ" gives 16 and 16, so the buffer is 1040; its upper eight bits are 65, "A", and
// the four left over are zero. "QR" leaves 1041, whose last bit is set, and is refused, so one
// byte string has just one accepted spelling.
std::optional<std::string> decodeBase64URL(std::string_view text) {
    std::array<int, 256> values{};
    values.fill(-1);
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    // A last group of one character holds six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Old bits fall off the top of the unsigned buffer without harm: at most the newest twelve
        // are still needed.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero (canonical encoding).
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

// Views into the token passed to split, valid only while that text lives.
struct Parts {
    std::string_view header, payload, signature;
};

// Accepts exactly two dots. The parts may still be empty, as in "a..b", so callers check the ones
// they need.
std::optional<Parts> split(std::string_view token) {
    if (token.size() > kMaxTokenBytes) return std::nullopt;
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    return Parts{token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1)};
}

// Reports any decoding failure under the caller's code, with "what" naming the part in the
// message.
nlohmann::json parseJWTObject(std::string_view text, ValidationCode code, const char* what) {
    nlohmann::json tree;
    try {
        tree = JSONDecoder::parse(text, kMaxJWTNesting);
    } catch (const Error&) {
        fail(code, std::string("The ID token's ") + what + " is not JSON.");
    }
    // Stands outside the try: thrown inside it, this error would be caught as an Error and
    // reported as "not JSON".
    if (!tree.is_object()) fail(code, std::string("The ID token's ") + what + " is not a JSON object.");
    return tree;
}

// The result points into the object, so it must not outlive it or be kept across a change to it.
const std::string* textMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// Fractions are accepted, but a number written as a string is not. Infinite and NaN values are
// refused because the time comparisons could not judge them properly.
std::optional<double> secondsMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

struct JWKRelease {
    void operator()(cjose_jwk_t* key) const { cjose_jwk_release(key); }
};
struct JWSRelease {
    void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};

// Takes the whole token, since the signature covers the header and payload as received, not the
// JSON parsed from them.
void verifySignature(std::string_view token, const nlohmann::json& header, std::string_view keySetJSON) {
    const auto* alg = textMember(header, "alg");
    // The header is still unproven here, so it must not choose how it is verified. Pinning one
    // algorithm rules out "none" and the shared-secret ones.
    if (!alg || *alg != "RS256") fail(ValidationCode::unsupportedAlgorithm, "The ID token is not signed with RS256.");
    if (keySetJSON.size() > kMaxKeySetBytes) fail(ValidationCode::invalidKeySet, "The key set is too large.");
    nlohmann::json keySet;
    try {
        keySet = JSONDecoder::parse(keySetJSON, kMaxJWTNesting);
    } catch (const Error&) {
        fail(ValidationCode::invalidKeySet, "The key set is not JSON.");
    }
    auto keys = keySet.is_object() ? keySet.find("keys") : keySet.end();
    if (!keySet.is_object() || keys == keySet.end() || !keys->is_array()) {
        fail(ValidationCode::invalidKeySet, "The key set has no keys.");
    }
    const auto* kid = textMember(header, "kid");
    const nlohmann::json* chosen = nullptr;
    for (const auto& key : *keys) {
        if (!key.is_object()) continue;
        const auto* kty = textMember(key, "kty");
        if (!kty || *kty != "RSA") continue;
        const auto* use = textMember(key, "use");
        // "use" is optional in a key; only one that states another use is passed over.
        if (use && *use != "sig") continue;
        const auto* keyID = textMember(key, "kid");
        // With a "kid" in the header, only a key of that name will do. Without one, the first
        // usable RSA key is taken and later ones are not tried, so its signature check decides.
        if (kid ? (keyID && *keyID == *kid) : true) {
            chosen = &key;
            break;
        }
    }
    if (!chosen) fail(ValidationCode::noMatchingKey, "No key of the key set matches the ID token.");
    // Only the public members go to the importer.
    nlohmann::json publicKey = nlohmann::json::object();
    for (const char* member : {"kty", "n", "e", "kid"}) {
        if (auto found = chosen->find(member); found != chosen->end() && found->is_string()) publicKey[member] = *found;
    }
    const auto keyText = publicKey.dump();
    cjose_err err{};
    // The owning pointers release the cjose objects on every way out, including the throws from
    // fail.
    std::unique_ptr<cjose_jwk_t, JWKRelease> key(cjose_jwk_import(keyText.data(), keyText.size(), &err));
    if (!key) fail(ValidationCode::invalidKeySet, "The matching key cannot be read.");
    std::unique_ptr<cjose_jws_t, JWSRelease> jws(cjose_jws_import(token.data(), token.size(), &err));
    if (!jws) fail(ValidationCode::malformed, "The ID token is not a signed token.");
    if (!cjose_jws_verify(jws.get(), key.get(), &err)) fail(ValidationCode::invalidSignature, "The ID token's signature is invalid.");
}

}  // namespace

// Reads the payload without checking the signature or any claim, and even accepts an empty
// signature part. What it returns is only what the token says about itself; use validateIDToken
// before relying on it.
std::optional<std::string> jwtPayloadText(std::string_view token) {
    auto parts = split(token);
    if (!parts || parts->header.empty() || parts->payload.empty()) return std::nullopt;
    if (!decodeBase64URL(parts->header)) return std::nullopt;
    return decodeBase64URL(parts->payload);
}

// The order matters to callers: a forged token that has also expired is reported as a signature
// failure, because no claim is looked at before the signature holds.
void validateIDToken(std::string_view idToken, std::string_view keySetJSON, const IDTokenExpectations& expected) {
    auto parts = split(idToken);
    if (!parts || parts->signature.empty()) fail(ValidationCode::malformed, "The ID token is not three parts.");
    auto headerText = decodeBase64URL(parts->header);
    auto payloadText = decodeBase64URL(parts->payload);
    // The signature's decoded bytes are dropped; decoding it here only makes bad text fail as
    // malformed.
    if (!headerText || !payloadText || !decodeBase64URL(parts->signature)) {
        fail(ValidationCode::malformed, "The ID token is not base64url.");
    }
    const auto header = parseJWTObject(*headerText, ValidationCode::malformed, "header");
    const auto claims = parseJWTObject(*payloadText, ValidationCode::malformed, "payload");
    // This client understands no header extension, so any named critical
    // makes the token invalid (RFC 7515, 4.1.11).
    if (header.contains("crit")) {
        fail(ValidationCode::unsupportedCriticalHeader, "The ID token names a critical extension this client does not understand.");
    }
    verifySignature(idToken, header, keySetJSON);

    const auto* issuer = textMember(claims, "iss");
    if (!issuer) fail(ValidationCode::missingIssuer, "The ID token has no issuer.");
    // Compared as exact text, so a missing trailing slash is already a mismatch.
    if (*issuer != expected.issuer) fail(ValidationCode::mismatchedIssuer, "The ID token's issuer is not the expected one.");
    if (!textMember(claims, "sub")) fail(ValidationCode::missingSubject, "The ID token has no subject.");

    auto audience = claims.find("aud");
    if (audience == claims.end()) fail(ValidationCode::missingAudience, "The ID token has no audience.");
    bool audienceMatches = false;
    if (audience->is_string()) {
        audienceMatches = audience->get_ref<const std::string&>() == expected.audience;
    } else if (audience->is_array()) {
        // One matching entry is enough. Entries that are not text are skipped, and an empty list
        // ends as a mismatch, not as a missing audience.
        for (const auto& entry : *audience) {
            if (entry.is_string() && entry.get_ref<const std::string&>() == expected.audience) audienceMatches = true;
        }
    } else {
        fail(ValidationCode::missingAudience, "The ID token's audience is not text.");
    }
    if (!audienceMatches) fail(ValidationCode::mismatchedAudience, "The ID token is not meant for this client.");

    auto expiry = secondsMember(claims, "exp");
    if (!expiry) fail(ValidationCode::missingExpiry, "The ID token has no expiry.");
    // The count is set beside "exp" without conversion, so the time point must count in seconds.
    const double now = expected.now.time_since_epoch().count();
    // Leeway forgives clock drift in both directions. With a leeway of 60, a token with "exp" 1000
    // still passes at 1060 and fails at 1061; one with "nbf" 1000 passes from 940 on.
    if (now > *expiry + expected.leeway) fail(ValidationCode::expired, "The ID token has expired.");
    // "nbf" may be absent, but once present it has to be a number; even null is refused.
    if (claims.contains("nbf")) {
        auto notBefore = secondsMember(claims, "nbf");
        if (!notBefore) fail(ValidationCode::notYetValid, "The ID token's start time is not a number.");
        if (now + expected.leeway < *notBefore) fail(ValidationCode::notYetValid, "The ID token is not valid yet.");
    }
    // Only its presence as a number is required; the time itself is not compared with anything.
    if (!secondsMember(claims, "iat")) fail(ValidationCode::missingIssuedAt, "The ID token has no issue time.");

    // Without an expected nonce, one in the token is ignored. With one, the lengths are compared
    // first because the byte comparison reads the same count from both.
    if (expected.nonce) {
        const auto* nonce = textMember(claims, "nonce");
        if (!nonce) fail(ValidationCode::missingNonce, "The ID token has no nonce.");
        // Compared in constant time: the nonce binds the token to this sign-in.
        if (nonce->size() != expected.nonce->size() ||
            cjose_const_memcmp(reinterpret_cast<const std::uint8_t*>(nonce->data()),
                               reinterpret_cast<const std::uint8_t*>(expected.nonce->data()), nonce->size()) != 0) {
            fail(ValidationCode::mismatchedNonce, "The ID token's nonce is not the one sent.");
        }
    }
}

}  // namespace nvk::identity
