/*
 * Decodes a token's payload into a JSON object and gives typed access to its claims. Decoding
 * checks the shape, then base64url, then JSON, and each step raises its own error kind. Once
 * decoded, a missing or mistyped claim is an absent value, not an error.
 */
#include "nvk/JWT.h"

#include "nvk/IdentityJWT.h"

namespace nvk {

namespace {

std::optional<Date> secondsClaim(const JWT& jwt, std::string_view name) {
    const auto* value = jwt.claim(name);
    if (!value) return std::nullopt;
    // Whole and fractional seconds since the epoch are both accepted; a number written as text is
    // not.
    if (const auto* integer = value->integer()) return Date(std::chrono::duration<double>(static_cast<double>(*integer)));
    if (const auto* number = value->double_()) return Date(std::chrono::duration<double>(*number));
    return std::nullopt;
}

}  // namespace

std::string JWTDecodeError::errorDescription() const {
    switch (kind) {
    case Case::invalidFormat:
        return "The token is not three parts.";
    case Case::invalidBase64URL:
        return "The token's payload is not base64url.";
    case Case::invalidJSON:
        return "The token's payload is not a JSON object.";
    }
    return {};
}

JWT JWT::decode(std::string_view token) {
    std::size_t dots = 0;
    for (char c : token) dots += c == '.';
    // Two dots make three parts: "a.b.c" passes, "a.b" does not. The size limit is applied before
    // any decoding and reports the same error.
    if (dots != 2 || token.size() > identity::kMaxTokenBytes) raise(JWTDecodeError{JWTDecodeError::Case::invalidFormat});
    auto payload = identity::jwtPayloadText(token);
    if (!payload) raise(JWTDecodeError{JWTDecodeError::Case::invalidBase64URL});
    std::optional<JSONValue> parsed;
    try {
        parsed = JSONValue::parse(*payload);
    } catch (const Error&) {
    }
    // A parse error was swallowed above and left the value empty, so broken JSON and valid JSON
    // that is no object, such as "[1]", end in the same error.
    if (!parsed || !parsed->object()) raise(JWTDecodeError{JWTDecodeError::Case::invalidJSON});
    return JWT(*parsed->object());
}

const JSONValue* JWT::claim(std::string_view name) const {
    auto found = body_.find(name);
    return found == body_.end() ? nullptr : &found->second;
}

std::optional<std::string> JWT::subject() const {
    const auto* value = claim("sub");
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

std::optional<Date> JWT::issuedAt() const { return secondsClaim(*this, "iat"); }
std::optional<Date> JWT::expiresAt() const { return secondsClaim(*this, "exp"); }

}  // namespace nvk
