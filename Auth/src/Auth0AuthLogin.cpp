// Web sign-in of the back-end: parameters, events, access-flow messages and
// the mapping of failures.

#include "nvk/Analytics.h"
#include "nvk/Auth0Auth.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthLog.h"
#include "nvk/DesktopWebAuth.h"
#include "nvk/IdentityClaims.h"
#include "nvk/IdentityErrors.h"

#include <algorithm>
#include <cctype>

namespace nvk {

namespace {

namespace pb = protobuf_analytics_events::v1;

// The system sign-in sheet's error domain; its code 1001 is a cancellation.
constexpr std::string_view kAuthorizationErrorDomain = "ASAuthorizationErrorDomain";
constexpr std::int64_t kAuthorizationCanceledCode = 1001;
// The private-relay and consumer mail domains of the platform sign-in.
constexpr std::string_view kAppleProxyMailDomain = "privaterelay.appleid.com";
constexpr std::string_view kAppleMailDomain = "icloud.com";

constexpr const char* kLoginFunction =
    "login(source:connection:loginHint:authSessionLoggingUUID:deviceCheckCookie:enableAutoRedirectOverride:"
    "enablePhoneLogin:enablePhoneSignup:enableNewPhoneUI:preferSocialToPasskey:"
    "checkIfCondensedRedirectionsEnabledForSignup:checkIfCondensedRedirectionsEnabledForLogin:"
    "shouldUpdateCurrentAuthSession:accessFlowEntryEvent:)";

// Kinds without a case of their own, such as accountCreation, unifiedAuth and all, fall to the
// default and are reported as PASSWORD. login uses this twice: on the requested connection for the
// entry event, and on the connection read from the token for the success message.
pb::AccessFlowConnectionType connectionType(const LoginConnection& connection) {
    switch (connection.kind()) {
        case LoginConnection::Kind::apple: return pb::ACCESS_FLOW_CONNECTION_TYPE_APPLE;
        case LoginConnection::Kind::google: return pb::ACCESS_FLOW_CONNECTION_TYPE_GOOGLE;
        case LoginConnection::Kind::microsoft: return pb::ACCESS_FLOW_CONNECTION_TYPE_MICROSOFT;
        case LoginConnection::Kind::sso: return pb::ACCESS_FLOW_CONNECTION_TYPE_SSO;
        default: return pb::ACCESS_FLOW_CONNECTION_TYPE_PASSWORD;
    }
}

// Common start of the attempt, success, failure and cancellation properties. Callers add keys with
// insert_or_assign, so a repeated key replaces the value set here.
EventProperties baseProperties(const LoginRequest& request) {
    return {{"connection", request.connection.analyticsName()}, {"source", std::string(rawValue(request.source))}};
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::tolower is undefined for most negative values,
    // which bytes above 127 would give where plain char is signed.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Keeps the last non-empty piece between underscores: "zh_Hans_CN" gives "CN", "US" gives "US" and
// "en_" gives "en". An absent or empty identifier, or one made up of underscores, gives nullopt.
std::optional<std::string> Auth0Auth::countryCode(const std::optional<std::string>& regionIdentifier) {
    if (!regionIdentifier) return std::nullopt;
    std::optional<std::string> last;
    std::size_t start = 0;
    while (start <= regionIdentifier->size()) {
        // A missing underscore is clamped to size(), so the last piece ends there and start
        // becomes size() + 1, which stops the loop. Without the clamp, npos + 1 would wrap to 0
        // and the scan would start over without end.
        const auto end = std::min(regionIdentifier->find('_', start), regionIdentifier->size());
        if (end > start) last = regionIdentifier->substr(start, end - start);
        start = end + 1;
    }
    return last;
}

bool Auth0Auth::includesEmail(std::string_view text) {
    // "\S+@\S+": an "@" with a non-blank character on each side.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        // The bounds are tested before the neighbours are read, so an "@" at either end of the
        // text is skipped. "a@b" matches; "@b" and "a @b" do not.
        if (at > 0 && at + 1 < text.size() && !blank(text[at - 1]) && !blank(text[at + 1])) return true;
    }
    return false;
}

// Matches in lower case and with the "@" in front, so a bare mention of a domain does not count.
// Both domains give the same result, so true does not tell which one was found.
bool Auth0Auth::includesAppleProxyEmail(std::string_view text) {
    const auto lower = lowercased(text);
    if (lower.find("@" + std::string(kAppleProxyMailDomain)) != std::string::npos) return true;
    return lower.find("@" + std::string(kAppleMailDomain)) != std::string::npos;
}

// The name serves as the analytics code and is also compared in authError, so changing "other"
// here changes which error callers receive.
std::string Auth0Auth::webAuthErrorCodeName(const identity::WebAuthError& error) {
    using Code = identity::WebAuthError::Code;
    switch (error.webAuthCode()) {
        case Code::transactionActiveAlready: return "transactionActiveAlready";
        case Code::userCancelled: return "userCancelled";
        case Code::noAuthorizationCode: return "noAuthorizationCode";
        case Code::codeExchangeFailed:
            // A failed code exchange is split by its cause: an ID token validation error gets its
            // own name, and any other cause, or none, becomes "other".
            if (dynamic_cast<const identity::IDTokenValidationError*>(error.underlying().get())) {
                return "idTokenValidationFailed";
            }
            return "other";
        case Code::authorizeFailed:
        case Code::other: return "other";
        default: return "unknown";
    }
}

AuthError Auth0Auth::authError(const identity::WebAuthError& error) {
    if (error.webAuthCode() == identity::WebAuthError::Code::userCancelled) {
        return AuthError::plain(AuthError::Case::userCancelled);
    }
    // For codes named "other" the cause is wrapped in place of the web error, so authorizeFailed
    // caused by a network error reaches the caller as that network error. With a specific name, or
    // without a cause, a clone of the web error is wrapped.
    if (webAuthErrorCodeName(error) == "other" && error.underlying()) return AuthError::webAuthFailed(error.underlying());
    return AuthError::webAuthFailed(error.clone());
}

// A web error's text is joined with that of its cause, as "description: cause", so the e-mail
// checks in recordLoginError cover both. Other errors use their number as the code, so 1001
// becomes "1001".
Auth0Auth::LoginErrorRecord Auth0Auth::loginErrorRecord(const Error& error) {
    if (const auto* webAuth = dynamic_cast<const identity::WebAuthError*>(&error)) {
        std::string text = webAuth->description();
        if (const auto& cause = webAuth->underlying()) text += ": " + cause->description();
        return {webAuthErrorCodeName(*webAuth), webAuth->domain(), std::move(text)};
    }
    return {std::to_string(error.code()), error.domain(), error.description()};
}

// The joined text is scanned here, and the event gets the two resulting flags rather than the
// text. The log entry receives a clone because login still needs the original error to map or
// raise it.
void Auth0Auth::recordLoginError(const Error& error, const LoginRequest& request) const {
    const auto record = loginErrorRecord(error);
    const bool email = includesEmail(record.text);
    const bool appleProxyEmail = includesAppleProxyEmail(record.text);
    auto properties = baseProperties(request);
    properties.insert_or_assign("code", record.code);
    properties.insert_or_assign("domain", record.domain);
    properties.insert_or_assign("includes_email", email);
    properties.insert_or_assign("includes_apple_proxy_email", appleProxyEmail);
    properties.insert_or_assign("enableAutoRedirectOverride", request.enableAutoRedirectOverride);
    properties.insert_or_assign("enablePhoneLogin", request.enablePhoneLogin);
    track(AuthEvent::loginFailure, std::move(properties));
    authLog().error("Login failure (connection:" + request.connection.analyticsName() + ") (enableAutoRedirectOverride:" +
                        boolText(request.enableAutoRedirectOverride) + ") (enablePhoneLogin:" +
                        boolText(request.enablePhoneLogin) + ")",
                    {.error = error.clone(),
                     .attributes = LogAttributes{{"includes_email", email},
                                                 {"includes_apple_proxy_email", appleProxyEmail}}},
                    LogCallSite("Auth/Auth0Auth", 0,
                                "recordLoginError(_:enableAutoRedirectOverride:enablePhoneLogin:connection:source:)"));
}

// Cancellations get their own event and an info-level entry, which keeps them apart from login
// failures. login passes true for isNativeAppleSignIn when the system sheet's error was seen and
// false for a cancelled web flow.
void Auth0Auth::recordLoginUserCancellationError(const Error& error, const LoginRequest& request,
                                                 bool isNativeAppleSignIn) const {
    auto properties = baseProperties(request);
    properties.insert_or_assign("native_apple_signin", isNativeAppleSignIn);
    track(AuthEvent::loginCancelled, std::move(properties));
    authLog().info("User cancelled out of the login flow (connection:" + request.connection.analyticsName() +
                       ", native_apple_signin:" + boolText(isNativeAppleSignIn) + ")",
                   {.error = error.clone()},
                   LogCallSite("Auth/Auth0Auth", 0,
                               "recordLoginUserCancellationError(_:connection:source:isNativeAppleSignIn:)"));
}

void Auth0Auth::trackFlowSuccess(std::optional<pb::AccessFlowType> flowType,
                                 std::optional<pb::AccessFlowConnectionType> connectionType) const {
    pb::AccessFlowSuccess message;
    message.set_auth_session_logging_id(authSessionLoggingID());
    // Absent values leave their fields unset, so a token that could not be decoded is reported
    // without a flow type instead of with a guessed one.
    if (flowType) message.set_flow_type(*flowType);
    if (connectionType) message.set_connection_type(*connectionType);
    Analytics::trackProtobufEvent(message, {},
                                  SourceLocation("Auth/Auth0Auth", 0, "trackFlowSuccess(flowType:connectionType:)"));
}

// Starts from the shared parameters and assigns by key, so values set here win over earlier ones
// of the same name. The logging ID comes from the object, not from the request, so login must
// store it before this runs.
AuthorizeParameters Auth0Auth::loginParameters(const LoginRequest& request, bool useHydraFlow) const {
    using Kind = LoginConnection::Kind;
    auto parameters = addingAppVersionParameters(
        makeAuthorizeParameters(request.deviceCheckCookie, authSessionLoggingID(), useHydraFlow));
    parameters.insert_or_assign("auth_api_migration_enabled", "true");
    parameters.insert_or_assign("prompt", "login");
    if (request.connection.kind() == Kind::accountCreation) parameters.insert_or_assign("screen_hint", "signup");
    if (request.connection.kind() == Kind::unifiedAuth) parameters.insert_or_assign("screen_hint", "login_or_signup");
    if (request.loginHint) parameters.insert_or_assign("login_hint", *request.loginHint);
    if (request.connection.kind() == Kind::sso) parameters.insert_or_assign("connection_provider", "2");
    if (request.enableAutoRedirectOverride) parameters.insert_or_assign("ext-nvk-auto-redirect", "true");
    // Either phone flag allows phone login and adds the country, so sign-up alone also sends
    // ext-login-allow-phone. currentRegion may be unset, and then no country_code is sent; a
    // region of "en_US" sends "US".
    if (request.enablePhoneLogin || request.enablePhoneSignup) {
        parameters.insert_or_assign("ext-login-allow-phone", "true");
        const auto region = configuration_.currentRegion ? configuration_.currentRegion() : std::nullopt;
        if (auto country = countryCode(region)) parameters.insert_or_assign("country_code", *country);
    }
    if (request.enablePhoneSignup) parameters.insert_or_assign("ext-signup-allow-phone", "true");
    if (request.preferSocialToPasskey) parameters.insert_or_assign("social_over_passkey", "true");
    if (request.enableNewPhoneUI) parameters.insert_or_assign("ext-use-new-phone-ui", "true");
    // In OpenID Connect a max_age of 0 asks for a fresh authentication. It is sent when the result
    // must not replace the current session.
    if (!request.shouldUpdateCurrentAuthSession) parameters.insert_or_assign("max_age", "0");
    return parameters;
}

Async<identity::Credentials> Auth0Auth::performWebAuthentication(LoginRequest request, bool useHydraFlow) {
    // Holds the object alive while the coroutine is suspended. The request is taken by value for
    // the same reason: it must outlast the caller's expression.
    auto self = shared_from_this();
    co_await executor_->hop();
    const auto parameters = loginParameters(request, useHydraFlow);
    // One sign-in at a time: a new one ends the one still waiting.
    identity::WebAuthentication::cancel();
    identity::WebAuth web(authentication(), Constants::Auth::callbackURL());
    web.issuer(configuration_.issuer);
    if (auto name = request.connection.connectionName()) web.connection(*name);
    web.authorizeURL(configuration_.authorizeURL)
        .scope(Constants::Auth::scope())
        .audience(Constants::Auth::audience())
        .parameters(parameters);
    // A configured provider takes precedence; the desktop one is the fallback.
    const auto provider = webAuthProvider_ ? *webAuthProvider_ : desktopWebAuthProvider();
    co_return co_await web.start(provider);
}

// Runs one sign-in: stores the logging ID, reports the attempt, awaits the web flow, then either
// updates the session or just builds a token. Errors from the flow or the session update are
// recorded once after the try block, then thrown.
Async<LoginResult> Auth0Auth::login(LoginRequest request) {
    auto self = shared_from_this();
    const UUID loggingUUID = request.authSessionLoggingUUID.value_or(UUID());
    // Must come before performWebAuthentication and trackFlowSuccess, which read the ID back
    // through authSessionLoggingID().
    authSessionLoggingID_.withLock([&](UUID& stored) { stored = loggingUUID; });
    const auto loggingID = loggingUUID.uuidString();

    if (request.accessFlowEntryEvent) {
        // Works on a copy, so the event held by the request keeps its own logging ID and
        // connection.
        auto entry = *request.accessFlowEntryEvent;
        entry.set_auth_session_logging_id(loggingID);
        entry.set_connection(connectionType(request.connection));
        Analytics::trackProtobufEvent(entry, {}, SourceLocation("Auth/Auth0Auth", 0, kLoginFunction));
    }
    track(AuthEvent::loginAttempt, baseProperties(request));

    bool useHydraFlow = false;
    // The check matching the kind is called, sign-up for accountCreation and login for all. Other
    // kinds, unifiedAuth included, keep false.
    if (request.connection.kind() == LoginConnection::Kind::accountCreation) {
        useHydraFlow = request.checkIfCondensedRedirectionsEnabledForSignup();
    } else if (request.connection.kind() == LoginConnection::Kind::all) {
        useHydraFlow = request.checkIfCondensedRedirectionsEnabledForLogin();
    }

    ErrorPtr failure;
    try {
        auto credentials = co_await performWebAuthentication(request, useHydraFlow);
        std::optional<JWT> claims;
        // A token that fails to decode does not fail the sign-in; it just leaves the claims empty,
        // so the connection is reported as "unknown" and the flow type stays unset. This must run
        // before credentials is moved below.
        try {
            claims = JWT::decode(credentials.accessToken);
        } catch (const Error&) {
        }
        const auto authedConnection = claims ? authenticatedConnection(*claims) : std::nullopt;
        std::optional<pb::AccessFlowType> flowType;
        if (claims) flowType = isSignup(*claims) ? pb::ACCESS_FLOW_TYPE_SIGNUP : pb::ACCESS_FLOW_TYPE_LOGIN;
        std::optional<pb::AccessFlowConnectionType> flowConnection;
        if (authedConnection) {
            if (auto mapped = LoginConnection::fromConnectionName(*authedConnection)) flowConnection = connectionType(*mapped);
        }
        auto properties = baseProperties(request);
        properties.insert_or_assign("authed_connection", authedConnection.value_or("unknown"));
        properties.insert_or_assign("enableAutoRedirectOverride", request.enableAutoRedirectOverride);
        properties.insert_or_assign("enablePhoneLogin", request.enablePhoneLogin);

        std::optional<Token> token;
        // With a session update, the properties travel along to updateCurrentSession, and
        // loginSuccess is not tracked here. Otherwise the token is built from the credentials
        // alone, and the event is tracked here with update_current_session set to false.
        if (request.shouldUpdateCurrentAuthSession) {
            token.emplace(co_await updateCurrentSession(std::move(credentials), std::move(properties)));
        } else {
            token.emplace(credentials);
            properties.insert_or_assign("update_current_session", false);
            track(AuthEvent::loginSuccess, std::move(properties));
        }
        trackFlowSuccess(flowType, flowConnection);
        co_return LoginResult{std::move(*token), std::nullopt};
    } catch (...) {
        // Everything thrown above becomes an Error and is handled outside the try, so the throws
        // below cannot land in this catch again.
        failure = toError(std::current_exception());
    }

    if (const auto* webAuth = dynamic_cast<const identity::WebAuthError*>(failure.get())) {
        if (webAuth->webAuthCode() == identity::WebAuthError::Code::userCancelled) {
            recordLoginUserCancellationError(*failure, request, false);
            throw TypedError<AuthError>(AuthError::plain(AuthError::Case::userCancelled));
        }
        recordLoginError(*failure, request);
        throw TypedError<AuthError>(authError(*webAuth));
    }
    // Both domain and code must match, since an error number has meaning only within its domain.
    // The caller gets the same userCancelled case as for a cancelled web flow.
    if (failure->domain() == kAuthorizationErrorDomain && failure->code() == kAuthorizationCanceledCode) {
        recordLoginUserCancellationError(*failure, request, true);
        throw TypedError<AuthError>(AuthError::plain(AuthError::Case::userCancelled));
    }
    recordLoginError(*failure, request);
    // Errors that are neither web errors nor cancellations leave unmapped, so callers must expect
    // more than AuthError.
    failure->raise();
}

}  // namespace nvk
