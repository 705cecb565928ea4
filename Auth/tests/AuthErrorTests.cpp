/*
 * Pins down how authentication events, errors and network traces are named, numbered and logged.
 * The first three tests take fixed inputs through naming, bridging and classification functions
 * and need no shared state. The trace test reads a process-wide log journal, so it must empty the
 * "auth0" category before it starts and again after each call it checks.
 */
#include "APICoreTestSupport.h"
#include "nvk/AuthError.h"
#include "nvk/AuthLog.h"
#include "nvk/IdentityErrors.h"
#include "nvk/URLError.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace auth_error_tests {

// Each event's analytics key and name are built from its raw value and display name by a fixed
// prefix, and the raw value must lead back to the same event.
TEST(AuthErrorTests, EventsNameThemselvesByRule) {
    for (auto event : kAllAuthEvents) {
        EXPECT_EQ(analyticsKey(event), "quorrel_ios_auth_" + std::string(rawValue(event)));
        EXPECT_EQ(analyticsName(event), "iOS: Auth: " + std::string(displayName(event)));
        EXPECT_EQ(authEventFromRawValue(rawValue(event)), event);
    }
    // The loop compares each name with the function it is derived from, so it would accept a
    // changed raw value. These literals would not.
    EXPECT_EQ(analyticsKey(AuthEvent::loginAttempt), "quorrel_ios_auth_login_attempt");
    EXPECT_EQ(analyticsName(AuthEvent::loginAttempt), "iOS: Auth: Login Attempt");
    EXPECT_EQ(authEventFromRawValue("logout"), AuthEvent::logout);
    // Lookup is exact: neither the capitalised form nor one with a space instead of an underscore
    // finds an event.
    EXPECT_EQ(authEventFromRawValue("Logout"), std::nullopt);
    EXPECT_EQ(authEventFromRawValue("login attempt"), std::nullopt);
}

// The bridged codes are pinned as numbers: 1, 4 and 11 for the three cases used here. Reordering
// the enum, or inserting a case ahead of these, changes the codes and fails this test.
TEST(AuthErrorTests, ErrorsBridgeWithCaseIndexCodes) {
    const TypedError<AuthError> found(AuthError::plain(AuthError::Case::noValidCredentialsFound));
    EXPECT_EQ(found.domain(), "Auth.AuthError");
    EXPECT_EQ(found.code(), 4);
    ASSERT_TRUE(asAuthError(found));
    EXPECT_EQ(asAuthError(found)->kind, AuthError::Case::noValidCredentialsFound);
    EXPECT_EQ(TypedError<AuthError>(AuthError::mismatchedUserID("a", "b")).code(), 1);
    EXPECT_EQ(TypedError<AuthError>(AuthError::plain(AuthError::Case::missingUserID)).code(), 11);
    // The code 4 is also that of noValidCredentialsFound, so this shows that a matching number
    // under another domain is not taken for an AuthError.
    EXPECT_FALSE(asAuthError(Error("Other", 4)));
}

TEST(AuthErrorTests, RenewalErrorKinds) {
    struct Case {
        int status;
        std::string info;
        RenewalErrorKind kind;
    };
    // Status and body shape both matter. The refresh token codes count only with status 401 and
    // nested under error.code, so the same code as a plain string gives other. The value
    // mfa_required is accepted in both shapes, but again only with 401.
    const std::vector<Case> cases{
        {401, R"({"error":{"code":"refresh_token_reused"}})", RenewalErrorKind::refreshTokenInvalid},
        {401, R"({"error":{"code":"refresh_token_expired"}})", RenewalErrorKind::refreshTokenInvalid},
        {401, R"({"error":{"code":"refresh_token_invalidated"}})", RenewalErrorKind::refreshTokenInvalid},
        {400, R"({"error":{"code":"refresh_token_reused"}})", RenewalErrorKind::other},
        {401, R"({"error":"mfa_required"})", RenewalErrorKind::mfaRequired},
        {401, R"({"error":{"code":"mfa_required"}})", RenewalErrorKind::mfaRequired},
        {401, R"({"error":"refresh_token_reused"})", RenewalErrorKind::other},
        {401, R"({"error":"invalid_grant"})", RenewalErrorKind::other},
        {403, R"({"error":"mfa_required"})", RenewalErrorKind::other},
    };
    for (const auto& c : cases) {
        const identity::AuthenticationError error(c.status, c.info);
        EXPECT_EQ(renewalErrorKind(error), c.kind) << c.status << " " << c.info;
        // The same failure wrapped in a credentials manager error must be classified alike, so the
        // classifier has to look at the cause and not just the outer error.
        const identity::CredentialsManagerError wrapped(identity::CredentialsManagerError::Code::renewFailed,
                                                        error.clone());
        EXPECT_EQ(renewalErrorKind(wrapped), c.kind) << c.info;
    }
    EXPECT_EQ(renewalErrorKind(Error("NSURLErrorDomain", -1001)), RenewalErrorKind::other);
}

TEST(AuthErrorTests, TraceLoggerStatuses) {
    (void)test_support::apiLogJournal();
    (void)test_support::takeLogEvents("auth0");
    Auth0Logger logger;
    struct Case {
        int status;
        LogLevel level;
        std::optional<URLError::Code> code;
    };
    // 299 and 300 sit on either side of the success boundary. 404, 503 and 504 map to codes of
    // their own, while the other failing statuses listed share badServerResponse.
    const std::vector<Case> cases{
        {200, LogLevel::info, std::nullopt},
        {299, LogLevel::info, std::nullopt},
        {300, LogLevel::error, URLError::Code::badServerResponse},
        {401, LogLevel::error, URLError::Code::badServerResponse},
        {500, LogLevel::error, URLError::Code::badServerResponse},
        {404, LogLevel::error, URLError::Code::fileDoesNotExist},
        {503, LogLevel::error, URLError::Code::resourceUnavailable},
        {504, LogLevel::error, URLError::Code::timedOut},
    };
    // The query carries a code and a state on purpose: the messages expected below end at the
    // path, so a query leaking into the log fails the test.
    const auto url = *URL::parse("https://id.test/oauth/token?code=SECRET&state=S");
    for (const auto& c : cases) {
        const HTTPURLResponse response(url, c.status, {});
        logger.trace(&response, {});
        auto events = test_support::takeLogEvents("auth0");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "Response from https://id.test/oauth/token: " + std::to_string(c.status));
        EXPECT_EQ(events[0].level, c.level) << c.status;
        // The cast yields null when no error is attached and also when it is of another type, so
        // for the 2xx rows nullopt means that no URLError was logged.
        const auto* error = dynamic_cast<const URLError*>(events[0].error.get());
        EXPECT_EQ(error ? std::optional(error->urlErrorCode()) : std::nullopt, c.code) << c.status;
        EXPECT_EQ(events[0].location.function, "trace(response:data:)");
    }
    const URLRequest request(url);
    logger.trace(request, *URLSession::shared());
    auto events = test_support::takeLogEvents("auth0");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Request to https://id.test/oauth/token");
    // A null response is still logged, as one entry with (nil) in place of the address.
    logger.trace(nullptr, {});
    events = test_support::takeLogEvents("auth0");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Got unknown response from (nil)");
    // This overload must add no log entry at all.
    logger.trace(url, "source");
    EXPECT_TRUE(test_support::takeLogEvents("auth0").empty());
}

}  // namespace auth_error_tests
