/*
 * Checks how the parameters of the sign-in's authorize request are put together. One builder makes
 * the map from the outcome of the device-check cookie, and the later ones each take a map and
 * return it with entries added. The state and PKCE builders also write their secrets to
 * process-wide slots, which the test reads back and has to clear before and after use. The last
 * two tests pin the constants behind those parameters: the overrides from an info dictionary, the
 * launch argument and the recognition of the callback URL.
 */
#include "APICoreTestSupport.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthorizeParameters.h"
#include "nvk/IdentityCrypto.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace authorize_parameters_tests {

// The cookie's outcome picks the key: a fetched cookie goes under preauth_cookie, a failed fetch
// under preauth_cookie_failed as the error's domain and code, so Error("D", 3) becomes "D,3".
TEST(AuthorizeParametersTests, FirstBuilderByCookieAndFlow) {
    struct Case {
        DeviceCheckCookie cookie;
        bool hydra;
        AuthorizeParameters expected;
    };
    const std::vector<Case> cases{
        {DeviceCheckCookie::cookie("c"), false,
         {{"ios_device_id", "DEVICE"}, {"auth_session_logging_id", "LOG"}, {"preauth_cookie", "c"},
          {"auth_api_migration_enabled", "true"}}},
        {DeviceCheckCookie::failedToFetchCookie(std::make_shared<Error>("D", 3)), true,
         {{"ios_device_id", "DEVICE"}, {"auth_session_logging_id", "LOG"}, {"preauth_cookie_failed", "D,3"},
          {"auth_api_migration_enabled", "true"}, {"hydra_flow", "condense"}}},
    };
    // Comparing whole maps also catches an entry too many: hydra_flow must be absent when the flag
    // is false, and the two cookie keys must not appear together.
    for (const auto& c : cases) EXPECT_EQ(makeAuthorizeParameters(c.cookie, "LOG", c.hydra, "DEVICE"), c.expected);
}

TEST(AuthorizeParametersTests, VersionAndClientBuilders) {
    // The old ios_app_version has to be overwritten by the builder, while "keep" shows that
    // unrelated entries pass through.
    const AuthorizeParameters start{{"keep", "1"}, {"ios_app_version", "old"}};
    // The second value, the display version, is missing; it is sent as "unknown" instead of
    // leaving the key out.
    auto versions = addingAppVersionParameters(start, {"42", std::nullopt, "1.2"});
    EXPECT_EQ(versions, (AuthorizeParameters{{"keep", "1"},
                                             {"ios_app_version", "42"},
                                             {"ios_app_display_version", "unknown"},
                                             {"requester_metadata_app_version", "1.2"}}));
    // The builder works on its own map, so the caller's still holds the old version.
    EXPECT_EQ(start.at("ios_app_version"), "old");

    auto client = addingClientParameters({}, "app_x", "https://issuer.test");
    EXPECT_EQ(client.at("scope"), Constants::Auth::scope());
    EXPECT_EQ(client.at("audience"), Constants::Auth::audience());
    EXPECT_EQ(client.at("client_id"), "app_x");
    EXPECT_EQ(client.at("issuer"), "https://issuer.test");
    EXPECT_EQ(client.at("redirect_uri"), Constants::Auth::callbackURL());
    // Finding the scheme at position 0 makes this a prefix test: the redirect has to come back to
    // the application through its own URL scheme.
    EXPECT_EQ(client.at("redirect_uri").rfind("com.norvik.chat://", 0), 0u);
}

TEST(AuthorizeParametersTests, PKCEAndStateStores) {
    (void)test_support::apiLogJournal();
    // Both slots outlive a single test. A value left in one of them would make the next generation
    // report an assertion and upset the counts below.
    AuthPKCE::clear();
    AuthOAuthState::clear();
    // A SHA-256 digest has 256 bits and base64url carries 6 per character, which gives 42.67, so
    // 43 characters without padding. A "=" or "+" would fail the alphabet check.
    const auto isURLSafe43 = [](const std::string& text) {
        return text.size() == 43 &&
               text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
                   std::string::npos;
    };
    // Reads the journal afresh on each call. It can hold assertions from earlier tests, so the
    // checks compare with the count in "before" and not with zero.
    auto assertions = [] {
        std::vector<std::string> messages;
        for (const auto& event : test_support::apiLogJournal()->events("assertion")) messages.push_back(event.message);
        return messages;
    };
    const auto before = assertions().size();

    // The inner call runs first: the state is stored and added, then its map goes on to the PKCE
    // builder.
    auto parameters = addingPKCEParameters(addingStateParameter({{"x", "y"}}));
    const auto verifier = AuthPKCE::storedVerifier();
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(isURLSafe43(*verifier));
    EXPECT_TRUE(isURLSafe43(parameters.at("code_challenge")));
    // Recomputing the challenge from the stored verifier ties the request to the slot. With a
    // mismatch the code could not be redeemed, as PKCE checks the one against the other.
    EXPECT_EQ(parameters.at("code_challenge"), identity::pkceChallenge(*verifier));
    EXPECT_EQ(parameters.at("code_challenge_method"), "S256");
    EXPECT_EQ(parameters.at("response_type"), "code");
    EXPECT_EQ(parameters.at("state"), AuthOAuthState::storedState());
    EXPECT_TRUE(isURLSafe43(parameters.at("state")));
    // Only the digest may travel in the authorize request; PKCE protects nothing if the verifier
    // goes along with it.
    EXPECT_EQ(parameters.count("code_verifier"), 0u);
    // Both slots were empty, so generating into them reported nothing.
    EXPECT_EQ(assertions().size(), before);

    // A second generation reports, then replaces.
    const auto second = AuthPKCE::generateAndStore();
    EXPECT_NE(second.verifier, *verifier);
    EXPECT_EQ(AuthPKCE::storedVerifier(), second.verifier);
    auto reported = assertions();
    ASSERT_EQ(reported.size(), before + 1);
    EXPECT_EQ(reported.back(), "PKCE pair was already set when generating a new one");

    // The slots are independent.
    AuthPKCE::clear();
    EXPECT_FALSE(AuthPKCE::storedVerifier());
    EXPECT_TRUE(AuthOAuthState::storedState());
    (void)AuthPKCE::generateAndStore();
    (void)AuthOAuthState::generateAndStore();
    reported = assertions();
    // The PKCE slot had been cleared and is refilled silently; only the state, still set from the
    // first request, adds a report, taking the count from before + 1 to before + 2.
    ASSERT_EQ(reported.size(), before + 2);
    EXPECT_EQ(reported.back(), "OAuth state was already set when generating a new one");
    // Leaves both slots empty for whichever test of the process runs next.
    AuthPKCE::clear();
    AuthOAuthState::clear();
}

TEST(AuthorizeParametersTests, ConstantsAndLaunchArguments) {
    const auto& scope = Constants::Auth::scope();
    // Seven spaces, with none at either end, separate eight scopes.
    EXPECT_EQ(std::count(scope.begin(), scope.end(), ' '), 7);
    EXPECT_NE(scope.front(), ' ');
    EXPECT_NE(scope.back(), ' ');
    EXPECT_EQ(Constants::Auth::refreshTokenFailureCodes().size(), 3u);
    EXPECT_EQ(Constants::Auth::authorizeURL().path(), "/api/accounts/authorize");
    EXPECT_EQ(Constants::Auth::tokenURL().path(), "/oauth/token");
    EXPECT_EQ(Constants::Auth::issuer(), "https://" + Constants::Auth::domain());

    // A host with a port is a valid override for the domain.
    const PropertyList::Dictionary info{{"NVKAuthDomain", PropertyList(std::string("id.test:8443"))},
                                        {"NVKAuthClientID", PropertyList(std::string("app_abcdefghijklmnopqrstuvwx"))}};
    EXPECT_EQ(Constants::Auth::domain(&info), "id.test:8443");
    EXPECT_EQ(Constants::Auth::clientID(&info), "app_abcdefghijklmnopqrstuvwx");
    // A domain with a path and a client ID of the wrong form are refused. Each then gives the same
    // answer as having no dictionary at all.
    const PropertyList::Dictionary bad{{"NVKAuthDomain", PropertyList(std::string("id.test/path"))},
                                       {"NVKAuthClientID", PropertyList(std::string("app_short"))}};
    EXPECT_EQ(Constants::Auth::domain(&bad), Constants::Auth::domain(nullptr));
    EXPECT_EQ(Constants::Auth::clientID(&bad), Constants::Auth::clientID(nullptr));
    // A domain written with its scheme is its own issuer; the service's
    // addresses are built on the bare host either way.
    const PropertyList::Dictionary withScheme{{"NVKAuthDomain", PropertyList(std::string("https://id.test"))}};
    EXPECT_EQ(Constants::Auth::domain(&withScheme), "https://id.test");
    struct DomainCase {
        std::string domain;
        std::string issuer;
        std::string host;
    };
    for (const auto& c : std::vector<DomainCase>{{"https://id.test", "https://id.test", "id.test"},
                                                 {"id.test:8443", "https://id.test:8443", "id.test:8443"}}) {
        EXPECT_EQ(Constants::Auth::issuer(c.domain), c.issuer);
        EXPECT_EQ(Constants::Auth::identityHost(c.domain), c.host);
    }
    // Writing the scheme does not excuse a path: this falls back like the bare domain with a path
    // above.
    const PropertyList::Dictionary schemeAndPath{{"NVKAuthDomain", PropertyList(std::string("https://id.test/x"))}};
    EXPECT_EQ(Constants::Auth::domain(&schemeAndPath), Constants::Auth::domain(nullptr));

    using namespace AuthLaunchArgumentConstants;
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> source;
    };
    // Nothing after the "=" gives an empty identifier, not none, while the argument without "=" is
    // no match. Unrelated arguments are skipped, and of two matches the first wins.
    for (const auto& c : std::vector<Case>{
             {{"--id-token-source-bundle-id="}, ""},
             {{"--id-token-source-bundle-id"}, std::nullopt},
             {{"x", launchArgument("com.a"), launchArgument("com.b")}, "com.a"},
             {{}, std::nullopt},
         }) {
        EXPECT_EQ(sourceBundleIdentifier(c.arguments), c.source);
    }
    EXPECT_EQ(launchArgument("com.a"), "--id-token-source-bundle-id=com.a");
}

}  // namespace authorize_parameters_tests

// Only the query may vary. A trailing slash, a fragment, another scheme or another host makes it a
// different URL; the https case keeps everything from the colon on, so the scheme alone differs.
TEST(AuthorizeParametersTests, CallbackURLRecognisedWhateverItsQuery) {
    const std::string callback = Constants::Auth::callbackURL();
    EXPECT_EQ(Constants::Auth::authCallbackURL().absoluteString(), callback);
    const struct {
        std::string url;
        bool isCallback;
    } cases[] = {
        {callback, true},
        {callback + "?code=c&state=s", true},
        {callback + "?", true},
        {callback + "/", false},
        {callback + "#fragment", false},
        {"https" + callback.substr(callback.find(':')), false},
        {"com.norvik.chat://elsewhere.example/ios/com.norvik.chat/callback?code=c", false},
    };
    for (const auto& c : cases) {
        // Each URL has to parse first, so that a false answer comes from the comparison and not
        // from a malformed address.
        const auto url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(Constants::Auth::isAuthCallbackURL(*url), c.isCallback) << c.url;
    }
}
