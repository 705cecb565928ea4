/*
 * Checks the app's own sign-in layer, Auth0Auth, through a SignInRig connected to a fake identity
 * server. A LoginRequest becomes authorize parameters, the loopback agent plays the browser, and
 * the callback ends in a stored token or an AuthError. Alongside the result, the tests read the
 * analytics events and the "auth" log. Both are shared by all tests, so they are drained before
 * anything is counted. Two tables without a fixture cover the text helpers for country codes and
 * email addresses.
 */
#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "FakeIdentityServer.h"
#include "LoopbackWebAuthAgent.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthError.h"
#include "nvk/BlockingWait.h"
#include "nvk/IdentityErrors.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace web_sign_in_tests {

using Kind = LoginConnection::Kind;
using test_support::SignInRig;

class WebSignInTests : public ::testing::Test {
protected:
    void SetUp() override {
        server.setAccessTokenClaims(test_support::userClaims("user-1"));
        (void)test_support::authAnalytics().take();
        (void)test_support::takeLogEvents("auth");
    }

    // Turns the thrown exception into an error value. A sign-in that unexpectedly succeeds gives
    // null, which the caller's ASSERT_TRUE then reports.
    ErrorPtr failedSignIn(LoginRequest request) {
        try {
            rig.signIn(std::move(request));
        } catch (...) {
            return toError(std::current_exception());
        }
        return nullptr;
    }

    // The rig is built from the server, so the server has to be declared first.
    test::FakeIdentityServer server;
    SignInRig rig{server};
};

TEST_F(WebSignInTests, ParametersPerConnectionAndOption) {
    struct Case {
        std::string name;
        LoginRequest request;
        // Passed to loginParameters as its second argument; when true, the "hydra_flow" parameter
        // is expected.
        bool hydra;
        std::map<std::string, std::string> present;
        std::vector<std::string> absent;
    };
    // Phone sign-up alone also turns on phone login, while phone login alone leaves sign-up out;
    // either one adds the country code. "max_age" is "0" just when the request says not to update
    // the current auth session, which is why the account creation row, with the default, lists it
    // as absent. An SSO connection is sent as "connection_provider", and a login hint passes
    // through unchanged.
    const std::vector<Case> cases{
        {"account creation",
         {.connection = LoginConnection::make(Kind::accountCreation)},
         true,
         {{"screen_hint", "signup"}, {"hydra_flow", "condense"}, {"prompt", "login"}},
         {"connection_provider", "max_age", "ext-login-allow-phone"}},
        {"unified",
         {.connection = LoginConnection::make(Kind::unifiedAuth)},
         false,
         {{"screen_hint", "login_or_signup"}},
         {"hydra_flow"}},
        {"sso with hint",
         {.connection = LoginConnection::sso("acme"), .loginHint = "a@b.test"},
         false,
         {{"connection_provider", "2"}, {"login_hint", "a@b.test"}},
         {"screen_hint"}},
        {"phone sign-up alone",
         {.connection = LoginConnection::make(Kind::auth0), .enablePhoneSignup = true},
         false,
         {{"ext-login-allow-phone", "true"}, {"ext-signup-allow-phone", "true"}, {"country_code", "US"}},
         {}},
        {"every option",
         {.connection = LoginConnection::make(Kind::google),
          .enableAutoRedirectOverride = true,
          .enablePhoneLogin = true,
          .enableNewPhoneUI = true,
          .preferSocialToPasskey = true,
          .shouldUpdateCurrentAuthSession = false},
         false,
         {{"ext-nvk-auto-redirect", "true"},
          {"ext-login-allow-phone", "true"},
          {"country_code", "US"},
          {"ext-use-new-phone-ui", "true"},
          {"social_over_passkey", "true"},
          {"max_age", "0"},
          {"auth_api_migration_enabled", "true"}},
         {"ext-signup-allow-phone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the parameters directly, without a browser or a request to the server.
        const auto parameters = rig.backEnd->loginParameters(c.request, c.hydra);
        for (const auto& [key, value] : c.present) {
            // Stops before at() would throw on a missing key, and names that key.
            ASSERT_TRUE(parameters.count(key)) << key;
            EXPECT_EQ(parameters.at(key), value) << key;
        }
        for (const auto& key : c.absent) EXPECT_FALSE(parameters.count(key)) << key;
        // These entries belong to each request, whatever its options. The logging identifier must
        // be the back end's own, so that the service and the analytics events refer to the same
        // session.
        EXPECT_EQ(parameters.at("auth_session_logging_id"), rig.backEnd->authSessionLoggingID());
        EXPECT_TRUE(parameters.count("ios_device_id"));
        EXPECT_TRUE(parameters.count("ios_app_version"));
    }
}

TEST(WebSignInCountryCode, TheLastPieceOfTheRegion) {
    // The region is split at underscores and the last non-empty piece is taken: "en_US" gives
    // "US", and "a__b_" gives "b" because the empty pieces are skipped. "_" has no piece left, so
    // it gives nothing, as do an empty and a missing region.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> table{
        {"US", "US"}, {"en_US", "US"}, {"a__b_", "b"}, {"_", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [region, expected] : table) EXPECT_EQ(Auth0Auth::countryCode(region), expected) << region.value_or("none");
}

TEST(WebSignInErrorTexts, EmailAndProxyMail) {
    struct Case {
        std::string text;
        bool email;
        bool proxy;
    };
    // The two checks are independent. "@icloud.com alone" has no name before the sign and so is no
    // email, yet its domain still counts as a proxy address. The domain is matched without regard
    // to case, and "a @ b" fails because of the spaces.
    const std::vector<Case> cases{
        {"Denied for a@b.test", true, false},
        {"no address here", false, false},
        {"a @ b", false, false},
        {"user@PrivateRelay.AppleID.com refused", true, true},
        {"x@icloud.com", true, true},
        {"@icloud.com alone", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Auth0Auth::includesEmail(c.text), c.email) << c.text;
        EXPECT_EQ(Auth0Auth::includesAppleProxyEmail(c.text), c.proxy) << c.text;
    }
}

TEST_F(WebSignInTests, CondensedRedirectionIsAskedOnlyForItsConnection) {
    // The agent cancels each attempt, so the sign-in ends right after the point of interest and
    // failedSignIn always has an error to return.
    rig.backEnd->useWebAuthProvider(test::loopbackWebAuthProvider({.rewriteCallback = {}, .cancels = true, .beforeCallback = {}}));
    struct Case {
        Kind kind;
        int signupAsks;
        int loginAsks;
    };
    // Account creation asks just the sign-up question, all just the login question, and google
    // neither.
    for (const auto& c : std::vector<Case>{{Kind::accountCreation, 1, 0}, {Kind::all, 0, 1}, {Kind::google, 0, 0}}) {
        int signupAsks = 0;
        int loginAsks = 0;
        // Each callback counts its call and answers true, since the counter is already above zero
        // when compared.
        auto error = failedSignIn({.connection = LoginConnection::make(c.kind),
                                   .checkIfCondensedRedirectionsEnabledForSignup = [&] { return ++signupAsks > 0; },
                                   .checkIfCondensedRedirectionsEnabledForLogin = [&] { return ++loginAsks > 0; }});
        ASSERT_TRUE(error);
        EXPECT_EQ(signupAsks, c.signupAsks);
        EXPECT_EQ(loginAsks, c.loginAsks);
    }
}

// Any page in the browser can open the callback scheme. A callback without
// the sign-in's state, an error answer included, is not taken: the sign-in
// goes on waiting and completes with its own; the stranger's text reaches
// neither a log nor analytics.
TEST_F(WebSignInTests, ForeignCallbacksLeaveTheSignInWaiting) {
    const std::string callback = Constants::Auth::callbackURL();
    std::vector<bool> taken;
    std::vector<bool> waiting;
    test::LoopbackWebAuthOptions options;
    // Runs while the sign-in is still open and before its real callback arrives. The results are
    // collected in vectors and checked after signIn() has returned.
    options.beforeCallback = [&](const std::string&) {
        // The first URL has a code with the wrong state; the second is an error answer with no
        // state at all.
        for (const auto& forged : {callback + "?code=forged&state=other",
                                   callback + "?error=access_denied&error_description=write%20to%20a%40evil.test"}) {
            taken.push_back(rig.backEnd->handleRedirectDeepLink(*URL::parse(forged)));
            // Read after each foreign callback, to show that it did not end the sign-in.
            waiting.push_back(identity::WebAuthentication::isActive());
        }
    };
    rig.backEnd->useWebAuthProvider(test::loopbackWebAuthProvider(options));

    const auto result = rig.signIn({});
    EXPECT_FALSE(result.token.accessToken().empty());
    EXPECT_EQ(taken, (std::vector<bool>{false, false}));
    EXPECT_EQ(waiting, (std::vector<bool>{true, true}));
    // A single exchange means that the foreign code was never sent to the token endpoint.
    EXPECT_EQ(server.tokenRequestCount("authorization_code"), 1u);
    // The exact list also shows that the foreign callbacks added no failure or cancel event.
    EXPECT_EQ(test_support::authAnalytics().takeNames(),
              (std::vector<std::string>{"quorrel_ios_auth_login_attempt", "quorrel_ios_auth_login_success",
                                        "protobuf_analytics_events.v1.AccessFlowSuccess"}));
    int ignored = 0;
    for (const auto& event : test_support::takeLogEvents("auth")) {
        // Adds one for each matching message. Two are expected in the end, one per foreign
        // callback.
        ignored += event.message == "Ignored a sign-in callback that is not the sign-in's in progress";
        EXPECT_EQ(event.message.find("evil"), std::string::npos) << event.message;
        EXPECT_EQ(event.message.find("access_denied"), std::string::npos) << event.message;
        EXPECT_FALSE(event.error) << event.message;
    }
    EXPECT_EQ(ignored, 2);
}

// Authorize parameters read back as sent by a service that form-decodes
// the query ("+" would otherwise be a space).
TEST_F(WebSignInTests, ParameterValuesReadBackAsSent) {
    // The hints contain characters that have a meaning in a query, text that is already
    // percent-encoded, and UTF-8 bytes. "a?b/c%20d" has to arrive with its "%20" intact, so the
    // percent sign itself must be encoded.
    for (const std::string hint : {"a+b@example.com", "+441234567", "a&b=c#d", "x=1&y=2", "a?b/c%20d",
                                   "Zo\xC3\xAB +\xE6\x9D\xB1"}) {
        SCOPED_TRACE(hint);
        // Sends the same text through a second parameter, with a plus sign in front, so the
        // encoding is not checked for the login hint alone.
        rig.signIn({.loginHint = hint, .deviceCheckCookie = DeviceCheckCookie::cookie("c+" + hint)});
        // Requests pile up on the shared server, so the newest one belongs to this round.
        const auto authorize = server.authorizeRequests().back();
        EXPECT_EQ(authorize.at("login_hint"), hint);
        EXPECT_EQ(authorize.at("preauth_cookie"), "c+" + hint);
    }
}

TEST_F(WebSignInTests, FailuresMapToErrorsEventsAndLogs) {
    using Arrange = std::function<void(test::FakeIdentityServer&, SignInRig&)>;
    // One row per way to fail: arrange sets up the failure, and the other members say what the
    // caller, the analytics and the log must show.
    struct Case {
        std::string name;
        Arrange arrange;
        // The AuthError thrown.
        AuthError::Case thrown;
        // The domain of the error webAuthFailed carries (none: no check).
        std::string carried;
        std::string event;
        // The code and domain belong to the failure event. They are empty for the cancelled row,
        // where they are not compared.
        std::string code;
        std::string domain;
    };
    // The error the caller receives and the one in analytics can differ. When the code exchange is
    // refused, the thrown error carries an AuthenticationError, while the event reports the
    // WebAuthError around it with the code "other". A failed keychain write happens after the
    // service has answered, and is reported under the app's own domain with the code "2".
    const std::vector<Case> cases{
        {"user closed the page",
         [](auto&, SignInRig& r) { r.backEnd->useWebAuthProvider(test::loopbackWebAuthProvider({.rewriteCallback = {}, .cancels = true, .beforeCallback = {}})); },
         AuthError::Case::userCancelled, "", "quorrel_ios_auth_login_cancelled", "", ""},
        {"service refused", [](test::FakeIdentityServer& s, auto&) { s.setAuthorizeError("access_denied", "Denied"); },
         AuthError::Case::webAuthFailed, "IdentityClient.WebAuthError", "quorrel_ios_auth_login_failure", "other",
         "IdentityClient.WebAuthError"},
        {"ID token signed by an unknown key",
         [](test::FakeIdentityServer& s, auto&) { s.setSignsIDTokensWithUnknownKey(true); },
         AuthError::Case::webAuthFailed, "IdentityClient.WebAuthError", "quorrel_ios_auth_login_failure",
         "idTokenValidationFailed", "IdentityClient.WebAuthError"},
        {"code exchange refused",
         [](test::FakeIdentityServer& s, auto&) { s.setTokenFailure(500, R"({"error":"server_error"})"); },
         AuthError::Case::webAuthFailed, "IdentityClient.AuthenticationError", "quorrel_ios_auth_login_failure",
         "other", "IdentityClient.WebAuthError"},
        {"keychain refuses the credentials",
         [](auto&, SignInRig& r) { r.keychain->failWrites(KeychainError::notAvailable("no service")); },
         AuthError::Case::couldNotSaveCredentials, "", "quorrel_ios_auth_login_failure", "2", "Auth.AuthError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own server and rig, because arrange leaves lasting changes such as a
        // refused exchange or a keychain that fails. The fixture's pair is not used here.
        test::FakeIdentityServer service;
        service.setAccessTokenClaims(test_support::userClaims("user-1"));
        SignInRig failing(service);
        // Comes before the draining below, so that anything recorded while arranging is not
        // counted.
        c.arrange(service, failing);
        (void)test_support::authAnalytics().take();
        (void)test_support::takeLogEvents("auth");

        ErrorPtr error;
        try {
            failing.signIn({});
        } catch (...) {
            error = toError(std::current_exception());
        }
        ASSERT_TRUE(error);
        const auto* authError = asAuthError(*error);
        ASSERT_TRUE(authError) << error->description();
        EXPECT_EQ(authError->kind, c.thrown);
        // An empty domain means that the thrown error is not checked for an underlying error.
        if (!c.carried.empty()) {
            ASSERT_TRUE(authError->underlying);
            EXPECT_EQ(authError->underlying->domain(), c.carried);
        }

        const auto events = test_support::authAnalytics().take();
        // Exactly one attempt and one outcome: a failure must not be reported twice, nor as both a
        // failure and a cancellation.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].name, "quorrel_ios_auth_login_attempt");
        EXPECT_EQ(events[1].name, c.event);
        const auto& properties = events[1].properties;
        // An empty request was sent, so "all" and "authScreen" are its defaults.
        EXPECT_EQ(properties.at("connection").description(), "all");
        EXPECT_EQ(properties.at("source").description(), "authScreen");
        EXPECT_EQ(properties.at("auth_session_logging_id").description(), failing.backEnd->authSessionLoggingID());
        const auto logs = test_support::takeLogEvents("auth");
        // Closing the page is the user's choice and is logged as information, with no error code
        // in the checks. The other rows are logged as errors, with the error attached.
        if (c.event == "quorrel_ios_auth_login_cancelled") {
            EXPECT_EQ(properties.at("native_apple_signin"), EventPropertyValue(false));
            ASSERT_FALSE(logs.empty());
            EXPECT_EQ(logs.back().message, "User cancelled out of the login flow (connection:all, native_apple_signin:false)");
            EXPECT_EQ(logs.back().level, LogLevel::info);
        } else {
            EXPECT_EQ(properties.at("code").description(), c.code);
            EXPECT_EQ(properties.at("domain").description(), c.domain);
            // None of the arranged error texts contains an address, so the flag must be false.
            EXPECT_EQ(properties.at("includes_email"), EventPropertyValue(false));
            EXPECT_EQ(properties.at("enablePhoneLogin"), EventPropertyValue(false));
            ASSERT_FALSE(logs.empty());
            EXPECT_EQ(logs.back().message,
                      "Login failure (connection:all) (enableAutoRedirectOverride:false) (enablePhoneLogin:false)");
            EXPECT_EQ(logs.back().level, LogLevel::error);
            EXPECT_TRUE(logs.back().error);
        }
        // Nothing may be left in storage after any of these failures, including those that come
        // after the user has authorized the sign-in.
        EXPECT_FALSE(failing.storedCredentials());
    }
}

}  // namespace web_sign_in_tests
