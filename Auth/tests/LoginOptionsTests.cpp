/*
 * Checks the small value types that describe a login: the connection, the login hint, the Apple
 * profile, the auth source, the username kind, the device check cookie and the queued login. Most
 * tests put inputs and expected results in a local table and run the table through a loop, so a
 * new case is usually a new row. The tests share no fixture or state and can run in any order. The
 * expected strings are exact, so a change in spelling or JSON layout shows up here.
 */
#include "nvk/AuthorizeParameters.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/LoginOptions.h"
#include "nvk/QueuedLogin.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace login_options_tests {

using Kind = LoginConnection::Kind;

TEST(LoginOptionsTests, ConnectionNames) {
    struct Case {
        LoginConnection connection;
        std::string analyticsName;
        std::optional<std::string> connectionName;
    };
    // A connection has two names that need not agree: google is "google" for analytics but
    // "google-oauth2" as a connection. The kinds all and unifiedAuth name no single connection, so
    // their connection name must be empty rather than a placeholder. An SSO connection puts "sso-"
    // before its identifier for analytics and uses the bare identifier otherwise.
    const std::vector<Case> cases{
        {LoginConnection::sso("con_abc"), "sso-con_abc", "con_abc"},
        {LoginConnection::make(Kind::apple), "apple", "apple"},
        {LoginConnection::make(Kind::google), "google", "google-oauth2"},
        {LoginConnection::make(Kind::microsoft), "microsoft", "windowslive"},
        {LoginConnection::make(Kind::auth0), "auth0", "password"},
        {LoginConnection::make(Kind::accountCreation), "accountCreation", "Username-Password-Authentication"},
        {LoginConnection::make(Kind::all), "all", std::nullopt},
        {LoginConnection::make(Kind::unifiedAuth), "unifiedAuth", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.connection.analyticsName(), c.analyticsName);
        EXPECT_EQ(c.connection.connectionName(), c.connectionName) << c.analyticsName;
    }
    // Equality must take in the SSO identifier, not just the kind.
    EXPECT_NE(LoginConnection::sso("a"), LoginConnection::sso("b"));
    EXPECT_EQ(LoginConnection::sso("a"), LoginConnection::sso("a"));
}

TEST(LoginOptionsTests, ConnectionsReadBackFromTokens) {
    struct Case {
        std::string name;
        std::optional<LoginConnection> connection;
    };
    // Reading back is not the inverse of connectionName(): "apple" comes back as Kind::all,
    // although Kind::apple produces that name. Google and Microsoft are each accepted under two
    // spellings, and "samlp" and "oidc" become SSO connections that keep the name as their
    // identifier. Matching is case-sensitive, so "Google" gives no connection, and neither does an
    // empty name.
    const std::vector<Case> cases{
        {"auth0", LoginConnection::make(Kind::auth0)},
        {"google", LoginConnection::make(Kind::google)},
        {"google-oauth2", LoginConnection::make(Kind::google)},
        {"windowslive", LoginConnection::make(Kind::microsoft)},
        {"microsoft", LoginConnection::make(Kind::microsoft)},
        {"samlp", LoginConnection::sso("samlp")},
        {"oidc", LoginConnection::sso("oidc")},
        {"apple", LoginConnection::make(Kind::all)},
        {"Google", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LoginConnection::fromConnectionName(c.name), c.connection) << c.name;
}

TEST(LoginOptionsTests, LoginHintCoding) {
    struct Case {
        LoginHint hint;
        std::string json;
    };
    // The kind becomes the single key and the text sits below it under "_0".
    const std::vector<Case> cases{
        {{LoginHint::Kind::email, "a@b.test"}, R"({"email":{"_0":"a@b.test"}})"},
        {{LoginHint::Kind::phoneNumber, "+100"}, R"({"phoneNumber":{"_0":"+100"}})"},
        {{LoginHint::Kind::unspecified, "x"}, R"({"unspecified":{"_0":"x"}})"},
    };
    JSONEncoder encoder;
    JSONDecoder decoder;
    for (const auto& c : cases) {
        EXPECT_EQ(encoder.encode(c.hint), c.json);
        EXPECT_EQ(decoder.decode<LoginHint>(c.json), c.hint);
    }
    // Unknown keys are ignored before the keys are counted, so "other" does not make this two
    // keys.
    EXPECT_EQ(decoder.decode<LoginHint>(R"({"other":1,"email":{"_0":"a"}})"), (LoginHint{LoginHint::Kind::email, "a"}));
    // The number of known keys must be exactly one: here it is two, then zero beside an unknown
    // key, then zero in an empty object.
    for (const std::string json : {R"({"email":{"_0":"a"},"phoneNumber":{"_0":"b"}})", R"({"other":{"_0":"a"}})", "{}"}) {
        try {
            (void)decoder.decode<LoginHint>(json);
            // Reached only when decoding does not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << json;
            EXPECT_NE(std::string(error.description()).find("Invalid number of keys found, expected one."),
                      std::string::npos)
                << error.description();
        }
    }
}

TEST(LoginOptionsTests, ProfileSourcesAndUsernameKinds) {
    JSONEncoder encoder;
    JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<SignInWithAppleProfile>(R"({"email":"a@b.test"})"),
              (SignInWithAppleProfile{std::nullopt, std::nullopt, "a@b.test"}));
    // The email is the required field; the two names may be missing, as the decode above shows.
    EXPECT_THROW((void)decoder.decode<SignInWithAppleProfile>(R"({"givenName":"A"})"), DecodingError);
    const SignInWithAppleProfile full{"A", "B", "a@b.test"};
    EXPECT_EQ(decoder.decode<SignInWithAppleProfile>(encoder.encode(full)), full);

    EXPECT_EQ(authSourceFromRawValue("retriggerSSO"), AuthSource::retriggerSSO);
    EXPECT_EQ(authSourceFromRawValue("mfa"), AuthSource::mfa);
    EXPECT_EQ(authSourceFromRawValue("MFA"), std::nullopt);
    // A kind without a payload still encodes as an object with one key, holding an empty object.
    EXPECT_EQ(encoder.encode(AuthUsernameKind::email), R"({"email":{}})");
    EXPECT_EQ(encoder.encode(AuthUsernameKind::phoneNumber), R"({"phoneNumber":{}})");
}

TEST(LoginOptionsTests, DeviceCheckCookieParameterValue) {
    struct Case {
        DeviceCheckCookie cookie;
        std::string value;
    };
    // A failed fetch still yields a parameter value, built as domain, comma, code, and then a
    // colon and the message if there is one. Code 2 with a message gives "DCErrorDomain,2: Not
    // supported"; code -1 without one ends after the number.
    const std::vector<Case> cases{
        {DeviceCheckCookie::cookie("cookie-text"), "cookie-text"},
        {DeviceCheckCookie::failedToFetchCookie(std::make_shared<Error>("DCErrorDomain", 2, "Not supported")),
         "DCErrorDomain,2: Not supported"},
        {DeviceCheckCookie::failedToFetchCookie(std::make_shared<Error>("DCErrorDomain", -1)), "DCErrorDomain,-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cookie.parameterValue(), c.value);
}

TEST(LoginOptionsTests, QueuedLoginComparesAllFields) {
    protobuf_analytics_events::v1::AccessFlowEntry entry;
    entry.set_auth_session_logging_id("session");
    const QueuedLogin plain(LoginConnection::make(Kind::google));
    EXPECT_FALSE(plain.accessFlowEntryEvent.has_auth_session_logging_id());
    EXPECT_FALSE(plain.loginHint);
    // The two differ only in the analytics entry, so this fails if the comparison stops at the
    // connection.
    EXPECT_NE(plain, QueuedLogin(LoginConnection::make(Kind::google), entry));
    EXPECT_EQ(QueuedLogin(LoginConnection::make(Kind::google), entry), QueuedLogin(LoginConnection::make(Kind::google), entry));
}

}  // namespace login_options_tests
