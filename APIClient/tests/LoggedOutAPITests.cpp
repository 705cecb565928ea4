/*
 * Runs the logged-out client against a scripted local server and checks both directions: what the
 * requests contain, and how answers are decoded, refused and logged. The device check tests cover
 * the verdict drawn from an answer's fields and the cookie that the exchange leaves in the jar.
 * The attestation provider and the client registration are shared by the process, so the tests
 * that set them clear them at their end.
 */
#include "BaseAPITestSupport.h"
#include "JSONText.h"
#include "nvk/APICoding.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/LoggedOutAPI.h"

#include <gtest/gtest.h>

namespace nvk {
namespace logged_out_api_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;

// Gives fixed bytes so that the request body can be compared exactly: 1, 2, 3 is "AQID" in Base64.
class TokenAttestation final : public DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    Async<std::vector<std::uint8_t>> generateToken() override { co_return std::vector<std::uint8_t>{1, 2, 3}; }
};

// Every text an error carries: its description and user info, and its
// underlying errors'.
std::string everyText(ErrorPtr error) {
    std::string text;
    // Follows the chain down to the error with no underlying one. A null error gives an empty
    // text, in which any search for a leak would find nothing, so callers check first that there
    // was a failure.
    for (; error; error = error->underlying()) {
        text += error->description() + "\n";
        for (const auto& [key, value] : error->userInfo()) text += key + "=" + value + "\n";
    }
    return text;
}

TEST(LoggedOutAPITests, theExchangeIsAnUnsignedJSONPostAndItsAnswerMustCarryTheRequiredKeys) {
    setUpProcess();
    FakeAPIServer server;
    const auto client = LoggedOutAPI::make(testRequestMaker());
    const auto request = IDTokenExchangeRequest{.clientId = "client", .subjectToken = "id-token", .scope = "openid"};
    // The answers are used in order, one for each call below: a complete one, one without
    // expires_in, and one that is not JSON. Adding or moving a call shifts which answer the later
    // ones get.
    server.script("/scripted/token",
                  {{.body = R"({"access_token":"a","token_type":"Bearer","expires_in":60,"id_token":"i"})"},
                   {.body = R"({"access_token":"a","token_type":"Bearer","id_token":"i"})"},
                   // Not JSON: the parser stops inside a token.
                   {.body = R"({"access_token":"tok-SECRET","id_token":tok-SECRET})"}});
    const URL url = *URL::parse(server.url("/scripted/token?audience=x"));

    const auto answered = run<IDTokenExchangeResponse>([&]() { return client->exchangeIDToken(request, url); });
    ASSERT_TRUE(answered.isSuccess()) << describe(answered.error());
    EXPECT_EQ(answered.value()->accessToken, "a");
    EXPECT_EQ(answered.value()->expiresIn, 60);
    // The answer has no refresh token, and that is no error; only a missing required key such as
    // expires_in fails the decoding.
    EXPECT_FALSE(answered.value()->refreshToken);

    const auto sent = server.requests("/scripted/token").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_EQ(test::canonicalJSON(sent.body), test::canonicalJSON(R"({"grant_type":"urn:ietf:params:oauth:grant-type:token-exchange",
        "client_id":"client","subject_token_type":"urn:authapi:id-token","subject_token":"id-token","scope":"openid"})"));

    (void)takeEvents("api");
    const auto undecodable = run<IDTokenExchangeResponse>([&]() { return client->exchangeIDToken(request, url); });
    ASSERT_TRUE(undecodable.isFailure());
    const auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].message, "Cannot decode object of type IDTokenExchangeResponse.");
    // The request went to the URL with ?audience=x, but the logged address must end at the path.
    EXPECT_EQ(*events[0].attributes->at("ios.request_url").stringValue(), server.url("/scripted/token"));

    // Logged with where the text stopped being JSON, and none of the text.
    const auto unreadable = run<IDTokenExchangeResponse>([&]() { return client->exchangeIDToken(request, url); });
    ASSERT_TRUE(unreadable.isFailure());
    const auto logged = takeEvents("api");
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0].level, LogLevel::error);
    const std::string text = everyText(logged[0].error);
    // Counted from 1, the unquoted t is byte 41 and could still begin the word true. The o after
    // it cannot continue that word, so the position reported is 42.
    EXPECT_NE(text.find("Unexpected input at byte 42 (line 1, column 42)."), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    // The caller's error is searched as well as the logged one, since the two could carry
    // different texts.
    EXPECT_EQ(everyText(unreadable.error()).find("SECRET"), std::string::npos);
}

// The fields are judged in order. A status that is absent or not 200 gives unknown, whatever the
// flag says. With status 200, a flag_is_ok that is absent or false gives notFlagged, even beside a
// true flag. Only when it is true does the flag decide, and a missing flag is then unknown.
TEST(LoggedOutAPITests, thePreauthVerdictFollowsTheFlagFields) {
    struct Case {
        const char* body;
        PreauthDeviceCheckFlag flag;
    };
    const Case cases[] = {
        {R"({"is_ok":true})", PreauthDeviceCheckFlag::unknown},
        {R"({"is_ok":true,"flag_status_code":500,"flag_is_ok":true,"flag":true})", PreauthDeviceCheckFlag::unknown},
        {R"({"is_ok":true,"flag_status_code":200})", PreauthDeviceCheckFlag::notFlagged},
        {R"({"is_ok":true,"flag_status_code":200,"flag_is_ok":false,"flag":true})", PreauthDeviceCheckFlag::notFlagged},
        {R"({"is_ok":true,"flag_status_code":200,"flag_is_ok":true})", PreauthDeviceCheckFlag::unknown},
        {R"({"is_ok":true,"flag_status_code":200,"flag_is_ok":true,"flag":true})", PreauthDeviceCheckFlag::flagged},
        {R"({"is_ok":true,"flag_status_code":200,"flag_is_ok":true,"flag":false})", PreauthDeviceCheckFlag::notFlagged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(APICoding::decoder().decode<RefreshPreauthDeviceCheckResponse>(c.body).verdict(), c.flag);
    }
}

TEST(LoggedOutAPITests, thePreauthRefreshSendsTheDeviceAndKeepsItsCookie) {
    setUpProcess();
    // The provider must be in place before the refresh, because the device_token checked below is
    // made from its bytes.
    setDeviceAttestationProvider(std::make_shared<TokenAttestation>());
    FakeAPIServer server;
    server.setPreauthAnswer({.body = R"({"is_ok":true,"flag_status_code":200,"flag_is_ok":true,"flag":true})"});
    // The jar is handed to the request maker, so a cookie set by the server's answer is there when
    // the client is asked for its value.
    const auto cookies = std::make_shared<HTTPCookieStorage>();
    const auto client = LoggedOutAPI::make(testRequestMaker(cookies), *URL::parse(server.url("/backend-api")));

    const auto flag = run<PreauthDeviceCheckFlag>([&]() { return client->refreshPreAuthDeviceCheckAndReturnFlag(); });
    ASSERT_TRUE(flag.isSuccess()) << describe(flag.error());
    EXPECT_EQ(*flag.value(), PreauthDeviceCheckFlag::flagged);
    EXPECT_EQ(client->preauthDeviceCheckCookieValue(), "pre-1");
    const auto sent = server.requests("/backend-api/preauth_devicecheck");
    const auto body = server.bodies("/backend-api/preauth_devicecheck").at(0);
    EXPECT_EQ(test::canonicalJSONMember(body, "device_token"), R"("AQID")");
    EXPECT_EQ(test::canonicalJSONMember(body, "request_flag"), "true");
    // The identifier's value is not known here, so only its form is checked: it must start as a
    // JSON string. A missing member becomes an empty text and fails.
    EXPECT_TRUE(test::canonicalJSONMember(body, "device_id").value_or("").starts_with('"'));

    // An answer that is not ok fails validation and is not retried.
    server.setPreauthAnswer({.body = R"({"is_ok":false,"status_code":7})"});
    const auto refused = run<PreauthDeviceCheckFlag>([&]() { return client->refreshPreAuthDeviceCheckAndReturnFlag(); });
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.error()->domain(), "APIClient.DeviceCheckError");
    // The 7 comes from status_code in the body, not from the HTTP status.
    EXPECT_EQ(refused.error()->description(), "Failed with error 7, message: nil");
    // One request for each of the two refreshes; a retry of the refused one would make it three.
    EXPECT_EQ(server.count("POST /backend-api/preauth_devicecheck"), 2);
    setDeviceAttestationProvider(nullptr);
}

TEST(LoggedOutAPITests, providersHandOutTheSharedContainersClients) {
    // The client is only handed around and compared, never asked to send anything, so its address
    // need not lead anywhere.
    const auto client = LoggedOutAPI::make(testRequestMaker(std::make_shared<HTTPCookieStorage>()),
                                           *URL::parse("https://backend.invalid/backend-api"));
    // The factory returns the same client each time, which lets the checks below compare identity.
    loggedOutAPIRegistration().registerFactory([client] { return client; });
    struct Holder final : LoggedOutAPIProviding, PreauthCookieFetchingAPIProviding {};
    const Holder holder;
    EXPECT_EQ(holder.loggedOutAPI(), client);
    // Compared as a pointer to the interface, because an object reached through another base class
    // may have a different address.
    EXPECT_EQ(holder.preauthCookieFetchingAPI().get(), static_cast<PreauthCookieFetchingAPI*>(client.get()));
    // Removes the registration so that a later test does not receive this client.
    loggedOutAPIRegistration().reset();
}

}  // namespace logged_out_api_tests
}  // namespace nvk
