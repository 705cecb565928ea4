/*
 * Runs a whole web sign-in against a FakeIdentityServer, with a loopback agent in place of the
 * browser, and follows the credentials from there. The fixture prepares the claims that the server
 * will issue, and signIn() sends the authorize request and waits for the credentials. The tests
 * then read them through Token, store and renew them with a CredentialsManager, and check the
 * "auth0" log that the attached logger fills. The log is drained during setup, so the events a
 * test reads are its own.
 */
#include "APICoreTestSupport.h"
#include "AuthTestSupport.h"
#include "FakeIdentityServer.h"
#include "LoopbackWebAuthAgent.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthError.h"
#include "nvk/AuthLog.h"
#include "nvk/AuthorizeParameters.h"
#include "nvk/BlockingWait.h"
#include "nvk/CredentialsStorage.h"
#include "nvk/DesktopWebAuth.h"
#include "nvk/IdentityErrors.h"
#include "nvk/Token.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace sign_in_tests {

// Returns one session shared by the tests, built on the first call. It accepts the certificate of
// the fake server because that server's authority file is added to the default configuration;
// without it the TLS connection would be refused.
std::shared_ptr<URLSession> trustingSession() {
    static const auto session = [] {
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = test::FakeIdentityServer::authorityFile();
        return URLSession::make(configuration);
    }();
    return session;
}

class SignInTests : public ::testing::Test {
protected:
    void SetUp() override {
        (void)test_support::apiLogJournal();
        (void)test_support::takeLogEvents("auth0");
        server.setAccessTokenClaims(R"({")" + test_support::authClaim() + R"(":{"user_id":"user-1"},")" +
                                    test_support::profileClaim() + R"(":{"email":"a@b.test"}})");
        // The part before the bar names the connection that signed the user in, which the first
        // test reads back.
        server.setSubject("google-oauth2|12345");
        authentication.logging(std::make_shared<Auth0Logger>());
    }

    identity::Credentials signIn() {
        identity::WebAuth web(authentication, Constants::Auth::callbackURL());
        auto parameters = addingAppVersionParameters(
            makeAuthorizeParameters(DeviceCheckCookie::cookie("pre"), "LOG-ID", false, "DEVICE"), {"7", "1.0 (7)", "1.0"});
        // Points the sign-in at the authorize path of the fake server, which listens on its own
        // address.
        web.authorizeURL(*URL::parse(server.domainURL() + test::FakeIdentityServer::kAuthorizePath))
            .audience(Constants::Auth::audience())
            .scope(Constants::Auth::scope())
            .parameters(parameters);
        // Waiting here keeps the local WebAuth alive until the sign-in has ended.
        return blockingWait(web.start(test::loopbackWebAuthProvider()));
    }

    // Must be declared before authentication, whose initializer asks it for its address; members
    // are initialized in declaration order.
    test::FakeIdentityServer server;
    identity::Authentication authentication{test::FakeIdentityServer::kClientID, *URL::parse(server.domainURL()),
                                            trustingSession()};
    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
};

TEST_F(SignInTests, CodeFlowGivesATokenWithItsClaimsAndKeepsSecretsOutOfLogs) {
    const auto credentials = signIn();
    const auto authorize = server.authorizeRequests().at(0);
    EXPECT_EQ(authorize.at("scope"), Constants::Auth::scope());
    EXPECT_EQ(authorize.at("preauth_cookie"), "pre");
    // The "7" is the first of the three version values that signIn() passes in.
    EXPECT_EQ(authorize.at("ios_app_version"), "7");
    EXPECT_EQ(authorize.at("auth_api_migration_enabled"), "true");

    const Token token(credentials);
    const auto userID = token.userID();
    ASSERT_TRUE(userID);
    EXPECT_EQ(userID->rawValue(), "user-1");
    const auto jwt = token.jwt();
    ASSERT_TRUE(jwt);
    // The subject "google-oauth2|12345" gives "google-oauth2", which the next check turns into the
    // google kind.
    EXPECT_EQ(authenticatedConnection(*jwt), "google-oauth2");
    EXPECT_EQ(LoginConnection::fromConnectionName(*authenticatedConnection(*jwt)),
              LoginConnection::make(LoginConnection::Kind::google));
    EXPECT_EQ(accessTokenIdentity(credentials), (AccessTokenIdentity{"user-1", "a@b.test"}));

    identity::CredentialsManager manager(authentication, std::string(Constants::Auth::credentialsStoreKey),
                                         makeCredentialsStorage(backend));
    ASSERT_TRUE(manager.store(credentials));
    EXPECT_EQ(manager.stored(), credentials);

    // The trace log saw the token calls, never a query, code or token.
    const auto traced = test_support::takeLogEvents("auth0");
    // Ensures that the two events indexed below exist, and that the loop does not pass by having
    // nothing to look at.
    ASSERT_GE(traced.size(), 4u);
    for (const auto& event : traced) {
        // A question mark would mean that a URL was logged together with its query.
        EXPECT_EQ(event.message.find('?'), std::string::npos) << event.message;
        EXPECT_EQ(event.message.find(credentials.accessToken), std::string::npos);
        EXPECT_EQ(event.message.find(*credentials.refreshToken), std::string::npos);
    }
    EXPECT_EQ(traced[0].message, "Request to " + server.domainURL() + "/oauth/token");
    EXPECT_EQ(traced[1].message, "Response from " + server.domainURL() + "/oauth/token: 200");
}

TEST_F(SignInTests, AReusedRefreshTokenIsARefreshTokenFailure) {
    const auto credentials = signIn();
    identity::CredentialsManager manager(authentication, std::string(Constants::Auth::credentialsStoreKey),
                                         makeCredentialsStorage(backend));
    ASSERT_TRUE(manager.store(credentials));
    const auto renewed = blockingWait(manager.renew());
    // Renewal must replace the refresh token and save the result without a separate store() call;
    // the next line checks the saved copy.
    EXPECT_NE(renewed.refreshToken, credentials.refreshToken);
    EXPECT_EQ(manager.stored(), renewed);

    // Another copy of the old credentials renews with the spent token.
    ASSERT_TRUE(manager.store(credentials));
    // Storing the old credentials again makes the manager send a refresh token that the first
    // renewal has used up.
    auto error = capture([&] { blockingWait(manager.renew()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(renewalErrorKind(*error), RenewalErrorKind::refreshTokenInvalid);
    // The manager's error wraps the server's answer, so the HTTP status has to be read from the
    // underlying error.
    const auto* cause = dynamic_cast<const identity::AuthenticationError*>(error->underlying().get());
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->statusCode(), 401);
    const auto traced = test_support::takeLogEvents("auth0");
    ASSERT_FALSE(traced.empty());
    EXPECT_EQ(traced.back().message, "Response from " + server.domainURL() + "/oauth/token: 401");
    EXPECT_EQ(traced.back().level, LogLevel::error);
}

TEST_F(SignInTests, TheDesktopCallbackCompletesOnlyItsTransaction) {
    // No sign-in is in progress in this test, so even a callback with both a code and a state is
    // turned down.
    EXPECT_FALSE(handleRedirectDeepLink(*URL::parse(Constants::Auth::callbackURL() + "?code=c&state=s")));
}

}  // namespace sign_in_tests
