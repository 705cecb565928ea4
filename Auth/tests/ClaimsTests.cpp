/*
 * Checks how user data is read out of JWT payloads. Most tests wrap a JSON payload in an unsigned
 * token, decode it and hand the result to the claim readers, which answer none or false for a
 * claim that is absent or of the wrong type. Text that is no token makes the decoder throw
 * instead. Token builds on the same decoding but turns that exception into a logged error and a
 * missing user.
 */
#include "APICoreTestSupport.h"
#include "AuthTestSupport.h"
#include "nvk/IdentityClaims.h"
#include "nvk/Token.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace nvk;
using nvk::test_support::authClaim;
using nvk::test_support::profileClaim;
using nvk::test_support::unsignedJWT;

namespace claims_tests {

// The signature part is fixed text and decoding still succeeds: JWT::decode parses a token without
// verifying it, so what the readers return is only as good as the token's source.
JWT decoded(const std::string& payload) { return JWT::decode(unsignedJWT(payload)); }

TEST(ClaimsTests, AuthenticationObjectReaders) {
    struct Case {
        std::string payload;
        std::optional<std::string> userID, ssoConnectionID;
        bool isSignup;
    };
    // Values of the wrong JSON type are not converted: the number 7 is no user ID and the string
    // "true" is not a signup. A claim that is an array or a string in place of an object reads
    // like a missing one.
    const std::vector<Case> cases{
        {R"({")" + authClaim() + R"(":{"user_id":"user-1","sso_connection_id":"con_1","is_signup":true}})", "user-1",
         "con_1", true},
        {R"({")" + authClaim() + R"(":{"user_id":7,"sso_connection_id":null,"is_signup":"true"}})", std::nullopt,
         std::nullopt, false},
        {R"({")" + authClaim() + R"(":["user_id"]})", std::nullopt, std::nullopt, false},
        {R"({")" + authClaim() + R"(":"user-1"})", std::nullopt, std::nullopt, false},
        // A trailing "/" names another claim.
        {R"({")" + authClaim() + R"(/":{"user_id":"user-1"}})", std::nullopt, std::nullopt, false},
        {"{}", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto jwt = decoded(c.payload);
        EXPECT_EQ(userID(jwt), c.userID) << c.payload;
        EXPECT_EQ(ssoConnectionID(jwt), c.ssoConnectionID) << c.payload;
        EXPECT_EQ(isSignup(jwt), c.isSignup) << c.payload;
    }
}

// Empty pieces are passed over, so "|samlp|x" gives "samlp" and not an empty name, and "||" has no
// connection at all.
TEST(ClaimsTests, AuthenticatedConnectionIsTheFirstPieceOfTheSubject) {
    struct Case {
        // Raw JSON, quotes included, so that a case can also make the subject a number: 12 is not
        // read as text.
        std::string subject;
        std::optional<std::string> connection;
    };
    for (const auto& c : std::vector<Case>{{R"("google-oauth2|1234")", "google-oauth2"},
                                           {R"("apple|a|b")", "apple"},
                                           {R"("|samlp|x")", "samlp"},
                                           {R"("||")", std::nullopt},
                                           {R"("")", std::nullopt},
                                           {"12", std::nullopt}}) {
        EXPECT_EQ(authenticatedConnection(decoded(R"({"sub":)" + c.subject + "}")), c.connection) << c.subject;
    }
    // A payload without any subject is answered like an unusable one.
    EXPECT_EQ(authenticatedConnection(decoded("{}")), std::nullopt);
}

// A claim is made only when there is an e-mail or a phone number to serve as the contact point;
// names and verification flags alone are not enough.
TEST(ClaimsTests, ProfileClaimContactPoints) {
    using ContactPoint = Auth0ProfileClaim::ContactPoint;
    struct Case {
        std::string profile;
        std::optional<ContactPoint> contact;
        bool emailVerified;
    };
    // emailVerified follows email_verified alone and needs a real boolean: phone_verified leaves
    // it false, and so does the string "true".
    const std::vector<Case> cases{
        {R"({"email":"a@b.test","email_verified":true})", ContactPoint{ContactPoint::Email{"a@b.test"}}, true},
        {R"({"phone_number":"+100","phone_verified":true})", ContactPoint{ContactPoint::PhoneNumber{"+100"}}, false},
        {R"({"email":"a@b.test","phone_number":"+100","email_verified":"true"})",
         ContactPoint{ContactPoint::EmailAndPhoneNumber{"a@b.test", "+100"}}, false},
        {R"({"email_verified":true,"given_name":"A","family_name":"B"})", std::nullopt, false},
        {R"({"email":5})", std::nullopt, false},
        {R"("a@b.test")", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto claim = Auth0ProfileClaim::make(decoded(R"({")" + profileClaim() + R"(":)" + c.profile + "}"));
        ASSERT_EQ(claim.has_value(), c.contact.has_value()) << c.profile;
        // The cases without a contact point end here, after the check above that there is indeed
        // no claim to look into.
        if (!claim) continue;
        EXPECT_EQ(claim->contactPoint.wrappedValue(), *c.contact) << c.profile;
        EXPECT_EQ(claim->emailVerified, c.emailVerified) << c.profile;
    }
    auto full = Auth0ProfileClaim::make(decoded(R"({")" + profileClaim() +
                                                R"(":{"phone_number":"+1","given_name":"Ada","family_name":"L"}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->givenName, "Ada");
    EXPECT_EQ(full->familyName, "L");
    // With only a phone number the e-mail accessor answers none, not an empty string.
    EXPECT_EQ(full->contactPoint.wrappedValue().email(), std::nullopt);
    EXPECT_EQ(full->contactPoint.wrappedValue().phoneNumber(), "+1");
    // Streamed values can end up in logs, so the printed form must not contain the phone number.
    std::ostringstream shown;
    shown << full->contactPoint;
    EXPECT_EQ(shown.str().find("+1"), std::string::npos);
}

TEST(ClaimsTests, DecoderRefusesWhatIsNoToken) {
    // The refused inputs have too few or too many pieces, a piece that is not base64url, a payload
    // that is no JSON object, or a very long header.
    for (const std::string& token : std::vector<std::string>{
             "", "abc", "a.b", "a.b.c.d", "e30.!!!.c2ln", unsignedJWT("[1]"), unsignedJWT("not json"),
             std::string(20000, 'a') + ".e30.c2ln"}) {
        // Showing the first 40 characters names the failing case without printing all of the
        // 20000-character one.
        EXPECT_THROW(JWT::decode(token), TypedError<JWTDecodeError>) << token.substr(0, 40);
    }
    // The expiry's half second has to survive: dates are not cut to whole seconds.
    const auto jwt = decoded(R"({"iat":1700000000,"exp":1700003600.5,"sub":"s"})");
    EXPECT_EQ(jwt.issuedAt(), Date(std::chrono::duration<double>(1700000000)));
    EXPECT_EQ(jwt.expiresAt(), Date(std::chrono::duration<double>(1700003600.5)));
    EXPECT_EQ(jwt.subject(), "s");
}

TEST(ClaimsTests, TokenReadsItsUserAndLogsOnlyDecodeFailures) {
    (void)test_support::apiLogJournal();
    (void)test_support::takeLogEvents("auth");
    struct Case {
        std::string accessToken;
        std::optional<std::string> userID;
        bool missing;
        std::size_t errorsLogged;
    };
    // A token that decodes but has no usable user ID is merely missing its user, with nothing
    // logged. Only text that cannot be decoded logs an error.
    const std::vector<Case> cases{
        {unsignedJWT(R"({")" + authClaim() + R"(":{"user_id":"user-9"}})"), "user-9", false, 0},
        {unsignedJWT(R"({")" + authClaim() + R"(":{"user_id":9}})"), std::nullopt, true, 0},
        {"not-a-jwt", std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        const Token token(c.accessToken, "id", Date(std::chrono::duration<double>(1)));
        const auto userID = token.userID();
        EXPECT_EQ(userID ? std::optional(userID->rawValue()) : std::nullopt, c.userID) << c.accessToken;
        // Taking the events also empties the log, so the check at the end of the loop sees only
        // what isMissingUserID() adds.
        auto logged = test_support::takeLogEvents("auth");
        ASSERT_EQ(logged.size(), c.errorsLogged) << c.accessToken;
        if (!logged.empty()) {
            EXPECT_EQ(logged[0].message, "Failed to decode access token to JWT");
            EXPECT_EQ(logged[0].level, LogLevel::error);
            EXPECT_TRUE(logged[0].error);
        }
        EXPECT_EQ(token.isMissingUserID(), c.missing) << c.accessToken;
        // Even for "not-a-jwt" the second question logs nothing, so one bad token does not report
        // twice here.
        EXPECT_TRUE(test_support::takeLogEvents("auth").empty());
    }
}

TEST(ClaimsTests, TokenHeaderEqualityAndDescription) {
    struct Case {
        std::string accessToken, header;
    };
    for (const auto& c : std::vector<Case>{{"", "Bearer "}, {"abc.def", "Bearer abc.def"}}) {
        const Token token(c.accessToken, "id", Date{});
        EXPECT_EQ(token.authorizationHeader(), std::make_pair(std::string("Authorization"), c.header));
    }
    const Token a("secret-access", "secret-id", Date(std::chrono::duration<double>(10)));
    // Differs from the first token in its expiry alone, by one second, which is enough to make the
    // two unequal.
    const Token b("secret-access", "secret-id", Date(std::chrono::duration<double>(11)));
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Token>{}(a), std::hash<Token>{}(b));
    // A token built from credentials keeps the access token, the ID token and the expiry; the type
    // "Bearer" and the refresh token "r" play no part in equality.
    EXPECT_EQ(a, Token(identity::Credentials{"secret-access", "Bearer", "secret-id", "r",
                                             Date(std::chrono::duration<double>(10)), std::nullopt}));
    // Both token texts contain "secret", so a single search shows that neither leaks into the
    // description.
    const auto description = a.description();
    EXPECT_EQ(description.find("secret"), std::string::npos);
    EXPECT_NE(description.find("redacted"), std::string::npos);

    EXPECT_TRUE(AuthState::token(a).isLoggedIn());
    EXPECT_EQ(AuthState::token(a).tokenValue(), a);
    EXPECT_FALSE(AuthState::noToken().isLoggedIn());
    EXPECT_EQ(AuthState::noToken().tokenValue(), std::nullopt);
    EXPECT_NE(AuthState::token(a), AuthState::noToken());
}

}  // namespace claims_tests
