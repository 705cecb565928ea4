/*
 * Builds the client's error types and reads details out of the JSON body that came with a refused
 * request. The body is kept as raw text and parsed again at each lookup, so a body that is not a
 * JSON object costs the caller only the detail, not the error itself.
 */
#include "nvk/IdentityErrors.h"

#include "nvk/JSONDecoder.h"

#include "nvk/JSON.h"

namespace nvk::identity {

namespace {

std::optional<nlohmann::json> parsedInfo(const std::string& text) {
    try {
        auto tree = JSONDecoder::parse(text, 32);
        if (tree.is_object()) return tree;
    } catch (const Error&) {
    }
    return std::nullopt;
}

}  // namespace

AuthenticationError::AuthenticationError(int statusCode, std::string infoJSON)
    : Error(std::string(errorDomain), statusCode,
            "The identity service refused the request (HTTP " + std::to_string(statusCode) + ")."),
      infoJSON_(std::move(infoJSON)) {}

// Walks one object level per key and returns the value only if it is a string. For {"error":
// {"code": "x"}}, the path error, code yields "x", while the path error alone yields nothing.
std::optional<std::string> AuthenticationError::infoText(std::initializer_list<std::string_view> path) const {
    auto tree = parsedInfo(infoJSON_);
    if (!tree) return std::nullopt;
    const nlohmann::json* node = &*tree;
    for (auto key : path) {
        if (!node->is_object()) return std::nullopt;
        auto found = node->find(std::string(key));
        if (found == node->end()) return std::nullopt;
        node = &*found;
    }
    if (!node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

std::optional<std::string> AuthenticationError::errorCode() const {
    // An object under "error" is not text, so the lookup then falls to a top-level "code", not to
    // the one nested inside.
    if (auto text = infoText({"error"})) return text;
    return infoText({"code"});
}

WebAuthError::WebAuthError(Code code, std::string description, ErrorUserInfo userInfo, ErrorPtr underlying)
    : Error(std::string(errorDomain), static_cast<std::int64_t>(code), std::move(description), std::move(userInfo),
            std::move(underlying)) {}

IDTokenValidationError::IDTokenValidationError(Code code, std::string description)
    : Error(std::string(errorDomain), static_cast<std::int64_t>(code), std::move(description)) {}

CredentialsManagerError::CredentialsManagerError(Code code, ErrorPtr cause)
    : Error(std::string(errorDomain), static_cast<std::int64_t>(code), {}, {}, std::move(cause)) {}

}  // namespace nvk::identity
