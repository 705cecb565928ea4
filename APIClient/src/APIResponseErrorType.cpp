/*
 * Sorts API errors into those that call for a logout, with the reason, and those that call for new
 * credentials, and builds the log attributes of a failed request. Only status 401 counts, and it
 * comes in two shapes: a plain code whose body bytes are decoded here, and a conversation detail
 * that is already decoded. An expired token in a conversation detail gives no logout reason;
 * requiresCredentialRenewal picks it out instead. The functions keep no state, and a logout reason
 * found earlier can be passed to the log attributes.
 */
#include "nvk/APIResponseErrorType.h"

#include "nvk/NorvIKAPIError.h"
#include "nvk/ParsedErrorBody.h"
#include "nvk/PathReplacingIdentifiers.h"
#include "nvk/URLResponse.h"
#include "nvk/URLUtilities.h"

#include <array>

namespace nvk {

namespace {

// A body the caller has already parsed is used instead of code.data. Nothing checks that the two
// match, so parsed must come from the same error. Decoding may throw, which the caller handles.
std::optional<NorvIKAPIError> envelope(const APIError::Code& code, const ParsedErrorBody* parsed) {
    if (parsed != nullptr) return parsed->decoded<NorvIKAPIError>();
    const ParsedErrorBody own(code.data);
    return own.decoded<NorvIKAPIError>();
}

}  // namespace

std::string_view rawValue(LogoutRequiredErrorType type) {
    switch (type) {
    case LogoutRequiredErrorType::tokenInvalidated: return "tokenInvalidated";
    case LogoutRequiredErrorType::tokenRevoked: return "tokenRevoked";
    case LogoutRequiredErrorType::ssoLoginRequired: return "ssoLoginRequired";
    }
    return {};
}

// Searches by rawValue, so the spellings stay in one place. A new enumerator must join this list
// as well as the switch, or its string yields nothing here.
std::optional<LogoutRequiredErrorType> logoutRequiredErrorTypeFromRawValue(std::string_view raw) {
    for (auto type : {LogoutRequiredErrorType::tokenInvalidated, LogoutRequiredErrorType::tokenRevoked,
                      LogoutRequiredErrorType::ssoLoginRequired}) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

std::optional<LogoutRequiredErrorType> logoutRequiredErrorType(const APIError& error, const ParsedErrorBody* parsed) {
    if (const auto* code = std::get_if<APIError::Code>(&error.value())) {
        if (code->code != 401) return std::nullopt;
        std::optional<NorvIKAPIError> body;
        try {
            body = envelope(*code, parsed);
        } catch (const Error&) {
            // A 401 whose body does not decode is no evidence for a logout, so it gives no reason.
            return std::nullopt;
        }
        if (!body) return std::nullopt;
        // Pointers into body, which must therefore stay alive and unchanged while any() is in use.
        std::array<const std::optional<std::string>*, 2> fields{&body->error.code, &body->error.type};
        const auto any = [&](std::string_view wanted) {
            for (const auto* field : fields) {
                if (*field && **field == wanted) return true;
            }
            return false;
        };
        // Each check scans both fields, so this order settles a conflict: code "revoked" with type
        // "invalidated" yields tokenInvalidated.
        if (any(tokenInvalidatedErrorCode)) return LogoutRequiredErrorType::tokenInvalidated;
        if (any(tokenRevokedErrorCode)) return LogoutRequiredErrorType::tokenRevoked;
        if (any(requireSSOLoginErrorCode)) return LogoutRequiredErrorType::ssoLoginRequired;
        return std::nullopt;
    }
    if (const auto* detail = std::get_if<APIError::ConversationDetail>(&error.value())) {
        if (detail->statusCode != 401) return std::nullopt;
        if (const auto* message = std::get_if<ConversationDetailError::DetailMessage>(&detail->error.value)) {
            const auto& code = message->detail.error.code;
            if (!code) return std::nullopt;
            const auto known = code->knownValue();
            if (known == ConversationDetailMessageCode::tokenInvalidated) return LogoutRequiredErrorType::tokenInvalidated;
            if (known == ConversationDetailMessageCode::tokenRevoked) return LogoutRequiredErrorType::tokenRevoked;
            return std::nullopt;
        }
        if (const auto* detailError = std::get_if<ConversationDetailError::DetailError>(&detail->error.value)) {
            if (detailError->detail.code.knownValue() == ConversationDetailErrorCode::requireSSOLogin) {
                return LogoutRequiredErrorType::ssoLoginRequired;
            }
        }
    }
    return std::nullopt;
}

// A plain-code error gives false even at 401; only the conversation detail form is examined.
bool requiresCredentialRenewal(const APIError& error) {
    const auto* detail = std::get_if<APIError::ConversationDetail>(&error.value());
    if (detail == nullptr || detail->statusCode != 401) return false;
    const auto* detailError = std::get_if<ConversationDetailError::DetailError>(&detail->error.value);
    return detailError != nullptr && detailError->detail.code.knownValue() == ConversationDetailErrorCode::tokenExpired;
}

// Gives an empty string when no URL results.
std::string urlStringWithoutQuery(const URLRequest& request) {
    if (auto url = withoutQueryItems(request.url)) return url->absoluteString();
    return {};
}

LogAttributes failedRequestLogAttributes(const URLRequest& request, const HTTPURLResponse& response, bool isRetry,
                                         std::optional<LogoutRequiredErrorType> logoutErrorType) {
    LogAttributes attributes{
        {"method", request.httpMethod},
        {"url", urlStringWithoutQuery(request)},
        {"path", pathReplacingIdentifiers(request.url)},
        {"status_code", response.statusCode()},
        {"user_agent", request.value("User-Agent").value_or("(nil)")},
    };
    // The optional attributes are left out when they do not apply, not logged as empty or false.
    if (isRetry) attributes.emplace("is_retry", true);
    if (logoutErrorType) attributes.emplace("logout_error_type", rawValue(*logoutErrorType));
    if (auto id = response.value(APIHTTPHeader::requestID)) attributes.emplace("x-nvk-request-id", *id);
    return attributes;
}

}  // namespace nvk
