#pragma once
// What an APIError says about the signed-in user's credentials, and the
// attributes every failed-request log entry carries. Stateless; any
// thread.

#include "nvk/APIError.h"
#include "nvk/LogAttributes.h"
#include "nvk/URLRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class HTTPURLResponse;
class ParsedErrorBody;

// `APIError.LogoutRequiredErrorType`; raw values are the case names.
enum class LogoutRequiredErrorType { tokenInvalidated, tokenRevoked, ssoLoginRequired };
std::string_view rawValue(LogoutRequiredErrorType type);
std::optional<LogoutRequiredErrorType> logoutRequiredErrorTypeFromRawValue(std::string_view raw);

// Only a status of exactly 401: a `code` error whose body is the API's
// error envelope with "token_invalidated", "token_revoked" or
// "require_sso_login" as its code or type (first match in that order); a
// detail-message error with a known invalidated or revoked code; a detail
// error with the code require_sso_login. parsed, when given, is the
// error's body parsed already.
std::optional<LogoutRequiredErrorType> logoutRequiredErrorType(const APIError& error,
                                                               const ParsedErrorBody* parsed = nullptr);
// Only a 401 detail error with the known code token_expired.
bool requiresCredentialRenewal(const APIError& error);

// The request's URL without its query (the fragment kept), or "".
std::string urlStringWithoutQuery(const URLRequest& request);
// "method", "url", "path", "status_code", "user_agent" ("(nil)" when the
// request has none), and "is_retry", "logout_error_type",
// "x-nvk-request-id" when they apply.
LogAttributes failedRequestLogAttributes(const URLRequest& request, const HTTPURLResponse& response, bool isRetry,
                                         std::optional<LogoutRequiredErrorType> logoutErrorType);

}  // namespace nvk
