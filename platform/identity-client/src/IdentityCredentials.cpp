/*
 * Converts credentials to and from JSON. Two forms are read: the stored one, whose "expires_at" is
 * a point in time, and the service's token answer, whose "expires_in" is a lifetime counted from
 * the given moment. Both pass the same size and nesting bounds and the same member readers, and
 * unusable input gives none.
 */
#include "nvk/IdentityCredentials.h"

#include "nvk/JSONDecoder.h"

#include "nvk/JSON.h"

#include <cmath>

namespace nvk::identity {

namespace {

// Credentials are flat objects: nothing deeper is needed.
constexpr std::size_t kMaxCredentialsNesting = 4;

std::optional<nlohmann::json> parseCredentialsObject(std::string_view text) {
    // Tested before the parse, so the bound also limits the parser's work.
    if (text.size() > kMaxCredentialsBytes) return std::nullopt;
    try {
        auto tree = JSONDecoder::parse(text, kMaxCredentialsNesting);
        if (tree.is_object()) return tree;
    } catch (const Error&) {
    }
    return std::nullopt;
}

// A text member within the token bound; an empty optional when absent;
// false when present but not such a text.
bool readText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto found = object.find(key);
    // An explicit null counts as absent: {"refresh_token": null} reads as having no refresh token.
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() > kMaxTokenBytes) return false;
    out = text;
    return true;
}

// None covers a missing member as well as a wrong type: 3600 and 3600.5 are read, the text "3600"
// is not.
std::optional<double> readSeconds(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // NaN would slip through the range test in parseTokenResponse(), where both comparisons with
    // it are false.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::string Credentials::toJSON() const {
    // The expiry is written as a point in time, so the text means the same whenever it is read
    // back. Absent optional members are left out, not written as null.
    nlohmann::json object{{"access_token", accessToken},
                          {"token_type", tokenType},
                          {"id_token", idToken},
                          {"expires_at", expiresIn.time_since_epoch().count()}};
    if (refreshToken) object["refresh_token"] = *refreshToken;
    if (scope) object["scope"] = *scope;
    // Text that is not UTF-8 is replaced: dump() would throw on it.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Credentials> Credentials::fromJSON(std::string_view text) {
    auto object = parseCredentialsObject(text);
    if (!object) return std::nullopt;
    std::optional<std::string> access, type, id, refresh, scope;
    if (!readText(*object, "access_token", access) || !readText(*object, "token_type", type) ||
        !readText(*object, "id_token", id) || !readText(*object, "refresh_token", refresh) ||
        !readText(*object, "scope", scope)) {
        return std::nullopt;
    }
    auto expiresAt = readSeconds(*object, "expires_at");
    // Expired credentials are accepted here, since their refresh token may still be good; judging
    // the lifetime is left to the caller. A missing ID token becomes an empty text.
    if (!access || !type || !expiresAt) return std::nullopt;
    return Credentials{*access, *type, id.value_or(""), refresh, Date(std::chrono::duration<double>(*expiresAt)), scope};
}

std::optional<Credentials> parseTokenResponse(std::string_view body, Date now) {
    auto object = parseCredentialsObject(body);
    if (!object) return std::nullopt;
    std::optional<std::string> access, type, id, refresh, scope;
    if (!readText(*object, "access_token", access) || !readText(*object, "token_type", type) ||
        !readText(*object, "id_token", id) || !readText(*object, "refresh_token", refresh) ||
        !readText(*object, "scope", scope)) {
        return std::nullopt;
    }
    // Required, unlike in answers where a default lifetime might be assumed: without it no expiry
    // can be computed. The upper limit below is 31,622,400 seconds, and a lifetime of 0 passes.
    auto expiresIn = readSeconds(*object, "expires_in");
    // A lifetime beyond a year is no access token's; it would only push the
    // expiry out of the date's useful range.
    if (!access || access->empty() || !type || !expiresIn || *expiresIn < 0 || *expiresIn > 366.0 * 24 * 3600) {
        return std::nullopt;
    }
    // With now at 1,000 seconds and an "expires_in" of 86,400, the expiry is 87,400 on the same
    // scale.
    return Credentials{*access, *type, id.value_or(""), refresh, now + std::chrono::duration<double>(*expiresIn),
                       scope};
}

}  // namespace nvk::identity
