/*
 * Checks PKCE challenges, base64url encoding, random tokens, the parsing of token answers and the
 * stored JSON form of credentials. Apart from the random tokens the inputs are fixed, and the
 * parser is handed its current time, so expiry can be compared exactly. Input that must be refused
 * is expected to give an empty result, not an exception.
 */
#include "nvk/IdentityCredentials.h"
#include "nvk/IdentityCrypto.h"

#include <gtest/gtest.h>

#include <set>

using namespace nvk;

namespace identity_crypto_tests {

// RFC 7636, appendix B.
TEST(IdentityCryptoTests, S256ChallengeOfTheRFCExample) {
    EXPECT_EQ(identity::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The verifier before encoding: 32 octets are 256 bits, and at 6 bits a character they need 43
    // characters, the last carrying only 4 bits.
    const std::uint8_t octets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79,  250, 96,
                                   125, 216, 173, 187, 186, 22,  212, 37, 77,  105, 214,
                                   191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    EXPECT_EQ(identity::base64URL(octets), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(IdentityCryptoTests, TokensAreFortyThreeURLSafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const auto token = identity::randomURLSafeToken();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(token);
    }
    // The set drops duplicates, so a single repeated token would leave 31 entries.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(IdentityCryptoTests, Base64URLPadsNothing) {
    struct Case {
        std::string bytes, text;
    };
    // Lengths 1, 2 and 3 cover both short tails and a full group. The bytes fb ff split into 62,
    // 63 and 60, which reaches - and _, the two characters that differ from plain base64.
    for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}}) {
        EXPECT_EQ(identity::base64URL({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}), c.text);
    }
}

TEST(IdentityCryptoTests, TokenAnswersAreReadWithinTheirShape) {
    const Date now{std::chrono::duration<double>(1'700'000'000)};
    auto full = identity::parseTokenResponse(
        R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"id_token":"i","refresh_token":"r","scope":"openid"})",
        now);
    ASSERT_TRUE(full);
    // The lifetime in seconds becomes a point in time: 1,700,000,000 plus 3600 gives
    // 1,700,003,600.
    EXPECT_EQ(full->expiresIn, now + std::chrono::duration<double>(3600));
    EXPECT_EQ(full->refreshToken, "r");
    auto noRefresh = identity::parseTokenResponse(R"({"access_token":"a","token_type":"Bearer","expires_in":60})", now);
    // Leaves the test on an empty result, so the lines below never dereference one. A missing
    // id_token reads as an empty string, while a missing refresh_token stays unset.
    ASSERT_TRUE(noRefresh);
    EXPECT_FALSE(noRefresh->refreshToken);
    EXPECT_EQ(noRefresh->idToken, "");

    for (const std::string& bad : std::vector<std::string>{
             "", "[]", "{}", R"({"access_token":"a","token_type":"Bearer"})",
             R"({"access_token":"","token_type":"Bearer","expires_in":1})",
             R"({"access_token":1,"token_type":"Bearer","expires_in":1})",
             R"({"access_token":"a","token_type":"Bearer","expires_in":"60"})",
             R"({"access_token":"a","token_type":"Bearer","expires_in":-1})",
             R"({"access_token":"a","token_type":"Bearer","expires_in":1e300})",
             R"({"access_token":"a","token_type":"Bearer","expires_in":1,"refresh_token":true})",
             "{\"access_token\":\"" + std::string(identity::kMaxTokenBytes + 1, 'a') + "\",\"token_type\":\"B\",\"expires_in\":1}",
             std::string("{\"access_token\":\"a\0\",\"token_type\":\"B\",\"expires_in\":1}", 48),
         }) {
        // Cutting the text at 80 characters keeps the oversized token from flooding the failure
        // message.
        EXPECT_FALSE(identity::parseTokenResponse(bad, now)) << bad.substr(0, 80);
    }
}

TEST(IdentityCryptoTests, StoredFormRoundTripsAndRefusesOtherShapes) {
    // The half second is exact in a double, so a stored form that rounded to whole seconds would
    // fail the comparison.
    identity::Credentials credentials{"access", "Bearer", "id", "refresh",
                                      Date{std::chrono::duration<double>(1'700'000'123.5)}, "openid email"};
    EXPECT_EQ(identity::Credentials::fromJSON(credentials.toJSON()), credentials);
    credentials.refreshToken.reset();
    credentials.scope.reset();
    EXPECT_EQ(identity::Credentials::fromJSON(credentials.toJSON()), credentials);
    EXPECT_FALSE(identity::Credentials::fromJSON("bplist00"));
    EXPECT_FALSE(identity::Credentials::fromJSON(R"({"access_token":"a","token_type":"B"})"));
}

}  // namespace identity_crypto_tests
