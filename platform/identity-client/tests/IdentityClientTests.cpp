/*
 * Tests the identity client against a local HTTPS service, and calls its token and callback checks
 * directly as well. The fixture makes a new server and a client for it in each test; signIn() runs
 * the whole browser flow through the loopback agent, and failure() turns a thrown error into a
 * typed pointer whose code is compared. Server settings stay in force until they are changed, so
 * the order of steps inside a test matters. The waiting sign-in is reached through static
 * functions of WebAuthentication, not through the fixture, so a test that leaves one waiting ends
 * it before returning.
 */
#include "FakeIdentityServer.h"
#include "LoopbackWebAuthAgent.h"
#include "nvk/BlockingWait.h"
#include "nvk/IdentityCredentialsManager.h"
#include "nvk/IdentityCrypto.h"
#include "nvk/IdentityErrors.h"
#include "nvk/IdentityJWT.h"
#include "nvk/IdentityWebAuth.h"
#include "nvk/URLComponents.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <span>

using namespace nvk;
using namespace nvk::identity;

namespace identity_client_tests {

constexpr const char* kRedirect = "com.norvik.chat://login.test/ios/com.norvik.chat/callback";

// Made on the first call and then shared by the tests of this process. Without the extra
// certificate authority the server's test certificate would not be accepted and requests would
// fail before reaching a route.
std::shared_ptr<URLSession> testSession() {
    static const auto session = [] {
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = test::FakeIdentityServer::authorityFile();
        return URLSession::make(configuration);
    }();
    return session;
}

// Keeps entries in a map, with a lock around each call because renewals may touch the storage from
// another thread. Setting failsWrites makes setEntry() return false and leave the old value in
// place, while reads and deletes go on working.
class MemoryStorage final : public CredentialsStorage {
public:
    std::optional<std::string> getEntry(const std::string& key) override {
        std::lock_guard lock(mutex);
        auto found = entries.find(key);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
    bool setEntry(const std::string& data, const std::string& key) override {
        std::lock_guard lock(mutex);
        if (failsWrites) return false;
        entries[key] = data;
        return true;
    }
    // Deleting a key that is not there also counts as success.
    bool deleteEntry(const std::string& key) override {
        std::lock_guard lock(mutex);
        entries.erase(key);
        return true;
    }
    std::mutex mutex;
    std::map<std::string, std::string> entries;
    bool failsWrites = false;
};

// A user agent that shows nothing and never reports: the transaction waits
// until it is cancelled.
class SilentAgent final : public WebAuthUserAgent {
public:
    void start() override {}
    void finish(const ErrorPtr&) override {}
};

// Drops the callback it is given, so the agent has no way to end the sign-in: it stays active
// until something outside cancels it.
WebAuthProvider silentProvider() {
    return [](const URL&, std::function<void(const ErrorPtr&)>) { return std::make_shared<SilentAgent>(); };
}

// A task's sign-in may begin a little after the task is created, so this polls: up to 10000 rounds
// of 1 ms, which is ten seconds or somewhat more. It returns the state at the end, so a sign-in
// that never begins fails the caller's assertion instead of hanging the test.
bool waitUntilActive() {
    for (int i = 0; i < 10000 && !WebAuthentication::isActive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WebAuthentication::isActive();
}

class IdentityClientTests : public ::testing::Test {
protected:
    // Must stay above authentication: members are initialised in the order of their declaration,
    // and the next initialiser asks the running server for its URL.
    test::FakeIdentityServer server;
    Authentication authentication{test::FakeIdentityServer::kClientID, *URL::parse(server.domainURL()), testSession()};

    // The extra parameters include a "state" on purpose. It must lose against the one the client
    // makes itself, which CodeFlowWithPKCESignsIn checks; if it won, the callback's state would be
    // known in advance.
    WebAuth webAuth() const {
        WebAuth web(authentication, kRedirect);
        web.authorizeURL(*URL::parse(server.domainURL() + test::FakeIdentityServer::kAuthorizePath))
            .audience("https://api.test/v1")
            .scope("openid email profile offline_access")
            .connection("google-oauth2")
            .parameters({{"ios_device_id", "DEVICE"}, {"state", "attacker"}});
        return web;
    }

    // Blocks the test's thread until the flow has ended. A refused or cancelled sign-in comes out
    // as an exception, which failure() can catch.
    Credentials signIn(test::LoopbackWebAuthOptions options = {}) {
        return blockingWait(webAuth().start(test::loopbackWebAuthProvider(std::move(options))));
    }

    // Runs the body, which is expected to throw, and casts the error to E. The result is null when
    // nothing was thrown and also when the error is of another type, so callers assert it before
    // reading its code.
    template <class E>
    static std::shared_ptr<const E> failure(const std::function<void()>& body) {
        auto error = capture(body);
        EXPECT_TRUE(error);
        return std::dynamic_pointer_cast<const E>(error);
    }
};

TEST_F(IdentityClientTests, CodeFlowWithPKCESignsIn) {
    const auto credentials = signIn();
    EXPECT_FALSE(credentials.accessToken.empty());
    EXPECT_TRUE(credentials.refreshToken);
    EXPECT_EQ(credentials.tokenType, "Bearer");
    EXPECT_FALSE(WebAuthentication::isActive());

    const auto authorize = server.authorizeRequests().at(0);
    EXPECT_EQ(authorize.at("client_id"), test::FakeIdentityServer::kClientID);
    EXPECT_EQ(authorize.at("redirect_uri"), kRedirect);
    EXPECT_EQ(authorize.at("code_challenge_method"), "S256");
    EXPECT_EQ(authorize.at("response_type"), "code");
    EXPECT_EQ(authorize.at("connection"), "google-oauth2");
    EXPECT_EQ(authorize.at("audience"), "https://api.test/v1");
    EXPECT_EQ(authorize.at("ios_device_id"), "DEVICE");
    // Extra parameters never replace the protocol's own.
    EXPECT_NE(authorize.at("state"), "attacker");
    // 43 characters is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a
    // character give 42.7, rounded up.
    EXPECT_EQ(authorize.at("state").size(), 43u);
    EXPECT_EQ(authorize.at("nonce").size(), 43u);

    const auto exchange = server.tokenRequests().at(0);
    EXPECT_EQ(exchange.at("grant_type"), "authorization_code");
    // Ties the two requests together: hashing the verifier sent with the code must give the
    // challenge sent earlier to the authorize address.
    EXPECT_EQ(pkceChallenge(exchange.at("code_verifier")), authorize.at("code_challenge"));
}

// Any page can open the callback address. Only the callback that returns
// the sign-in's state is its: the others, error answers included, are not
// taken and the sign-in goes on waiting for its own.
TEST_F(IdentityClientTests, ForeignCallbacksLeaveTheSignInWaiting) {
    std::vector<std::pair<std::string, WebAuthentication::CallbackOutcome>> offered;
    std::vector<bool> stillWaiting;
    test::LoopbackWebAuthOptions options;
    // Runs on the agent's thread after the redirect has arrived and before the genuine address
    // goes to resume(). The captured locals outlive it because signIn() blocks the test until the
    // flow is over, and they are read only after that.
    options.beforeCallback = [&](const std::string& location) {
        const auto genuine = URLComponents(*URL::parse(location)).queryItems().value();
        std::string code;
        // Takes the real code out of the redirect, so that some of the forged addresses below are
        // wrong in nothing but their state.
        for (const auto& item : genuine) {
            if (item.name == "code") code = *item.value;
        }
        const std::string redirect = kRedirect;
        // The six addresses have a foreign state, none at all, an empty one, or, in the last, the
        // genuine state followed by a second one. Two state items are as foreign as a wrong one,
        // even though the first of them matches.
        for (const auto& forged : {
                 redirect + "?code=forged&state=other",
                 redirect + "?error=access_denied&error_description=write%20to%20a%40evil.test",
                 redirect + "?error=access_denied&error_description=x&state=other",
                 redirect + "?code=" + code,
                 redirect + "?code=" + code + "&state=",
                 location + "&state=other",
             }) {
            offered.emplace_back(forged, WebAuthentication::offer(*URL::parse(forged)));
            // Noted right after each offer, because once signIn() returns the sign-in is no longer
            // active, whatever the offers did.
            stillWaiting.push_back(WebAuthentication::isActive());
        }
    };
    const auto credentials = signIn(options);
    EXPECT_FALSE(credentials.accessToken.empty());
    ASSERT_EQ(offered.size(), 6u);
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i].second, WebAuthentication::CallbackOutcome::foreignState) << offered[i].first;
        EXPECT_TRUE(stillWaiting[i]) << offered[i].first;
    }
    // Only the genuine code was exchanged.
    EXPECT_EQ(server.tokenRequestCount("authorization_code"), 1u);
    EXPECT_FALSE(WebAuthentication::isActive());
}

TEST_F(IdentityClientTests, TheStateIsCheckedBeforeAnErrorIsBelieved) {
    using Code = WebAuthError::Code;
    const std::string redirect = kRedirect;
    // The expected state is "s". The first five rows have no state, another one, the right one
    // twice, or "S" in the wrong case, and give invalidState even when they also carry an error.
    // With one matching state the error is believed, and without an error a missing or empty code
    // gives noAuthorizationCode. The first row has an error_description too, yet its text must not
    // reach userInfo, since the state failed first.
    const std::vector<std::pair<std::string, Code>> cases{
        {"?error=access_denied&error_description=a%40b.test", Code::invalidState},
        {"?error=access_denied&state=other", Code::invalidState},
        {"?error=access_denied&state=s&state=s", Code::invalidState},
        {"?code=c&state=S", Code::invalidState},
        {"?code=c", Code::invalidState},
        {"?error=access_denied&error_description=Nope&state=s", Code::authorizeFailed},
        {"?state=s", Code::noAuthorizationCode},
        {"?code=&state=s", Code::noAuthorizationCode},
    };
    for (const auto& [query, code] : cases) {
        auto error = failure<WebAuthError>([&] { authorizationCode(*URL::parse(redirect + query), "s"); });
        ASSERT_TRUE(error) << query;
        EXPECT_EQ(error->webAuthCode(), code) << query;
        // Only the service's own refusal carries its texts.
        EXPECT_EQ(error->userInfo().count("error_description") == 1, code == Code::authorizeFailed) << query;
    }
    EXPECT_EQ(authorizationCode(*URL::parse(redirect + "?code=c&state=s"), "s"), "c");
}

TEST_F(IdentityClientTests, AuthorizeErrorsAndCancellationEndTheTransaction) {
    test::LoopbackWebAuthOptions closing;
    // In this mode the agent reports the cancellation without loading the authorize page, so the
    // server sees no request from this sign-in.
    closing.cancels = true;
    auto cancelled = failure<WebAuthError>([&] { signIn(closing); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->webAuthCode(), WebAuthError::Code::userCancelled);
    EXPECT_TRUE(cancelled->representsCancellation());

    // The refusal travels in the redirect, like a code would, and reaches the client through
    // resume(). Neither this sign-in nor the cancelled one gets as far as the token endpoint,
    // which the empty request list at the end confirms.
    server.setAuthorizeError("access_denied", "Nope");
    auto refused = failure<WebAuthError>([&] { signIn(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->webAuthCode(), WebAuthError::Code::authorizeFailed);
    EXPECT_EQ(refused->userInfo().at("error"), "access_denied");
    EXPECT_TRUE(server.tokenRequests().empty());
    EXPECT_FALSE(WebAuthentication::isActive());
}

TEST_F(IdentityClientTests, OneTransactionAtATimeEndedByCancellation) {
    const auto web = webAuth();
    // The lambda holds its own copy of web for as long as the task needs it. The wait after it is
    // required: without it the second start could come first and become the active one.
    Task<Credentials> first([web]() -> Async<Credentials> { co_return co_await web.start(silentProvider()); });
    ASSERT_TRUE(waitUntilActive());
    // A second start fails at once and leaves the first alone, which is still there to be
    // cancelled below.
    auto second = failure<WebAuthError>([&] { blockingWait(web.start(silentProvider())); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->webAuthCode(), WebAuthError::Code::transactionActiveAlready);
    // Cancelling the task and calling WebAuthentication::cancel() are two ways to the same end,
    // and both give userCancelled. That the third sign-in becomes active also shows that the first
    // one left nothing behind.
    first.cancel();
    auto cancelled = failure<WebAuthError>([&] { blockingWait(first); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->webAuthCode(), WebAuthError::Code::userCancelled);
    EXPECT_FALSE(WebAuthentication::isActive());

    Task<Credentials> third([web]() -> Async<Credentials> { co_return co_await web.start(silentProvider()); });
    ASSERT_TRUE(waitUntilActive());
    WebAuthentication::cancel();
    auto ended = failure<WebAuthError>([&] { blockingWait(third); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->webAuthCode(), WebAuthError::Code::userCancelled);
    EXPECT_TRUE(server.tokenRequests().empty());
}

TEST_F(IdentityClientTests, ResumeTakesOnlyItsRedirectAddress) {
    // The address is the right one, but no sign-in is waiting, so resume() does not take it.
    EXPECT_FALSE(WebAuthentication::resume(*URL::parse(std::string(kRedirect) + "?code=x&state=y")));
    EXPECT_EQ(WebAuthentication::offer(*URL::parse("https://other.test/callback?code=x")),
              WebAuthentication::CallbackOutcome::notWaitedFor);
    // While a sign-in waits, another address is still not its.
    const auto web = webAuth();
    Task<Credentials> waiting([web]() -> Async<Credentials> { co_return co_await web.start(silentProvider()); });
    ASSERT_TRUE(waitUntilActive());
    // Scheme and host are those of the redirect address and only the path differs: "/other"
    // instead of "/ios/com.norvik.chat/callback". The path has to match too.
    EXPECT_EQ(WebAuthentication::offer(*URL::parse("com.norvik.chat://login.test/other?code=x&state=y")),
              WebAuthentication::CallbackOutcome::notWaitedFor);
    EXPECT_TRUE(WebAuthentication::isActive());
    WebAuthentication::cancel();
    // Waits for the cancelled task to finish, so that no sign-in is still active when the next
    // test starts.
    EXPECT_TRUE(failure<WebAuthError>([&] { blockingWait(waiting); }));
}

TEST_F(IdentityClientTests, IDTokensThatFailValidationAreRefused) {
    struct Case {
        const char* claims;
        bool unknownKey;
        IDTokenValidationError::Code expected;
    };
    // The claims are merged into an otherwise valid token, so each row spoils one thing, and a
    // null removes the claim. For example, {"nonce":"other"} gives mismatchedNonce, while
    // {"nonce":null} gives missingNonce. The last row leaves the claims as they are and changes
    // just the signing key.
    const std::vector<Case> cases{
        {R"({"nonce":"other"})", false, IDTokenValidationError::Code::mismatchedNonce},
        {R"({"nonce":null})", false, IDTokenValidationError::Code::missingNonce},
        {R"({"aud":"app_someoneelse"})", false, IDTokenValidationError::Code::mismatchedAudience},
        {R"({"aud":["a","b"]})", false, IDTokenValidationError::Code::mismatchedAudience},
        {R"({"iss":"https://evil.test/"})", false, IDTokenValidationError::Code::mismatchedIssuer},
        {R"({"exp":1000})", false, IDTokenValidationError::Code::expired},
        {R"({"sub":null})", false, IDTokenValidationError::Code::missingSubject},
        {"{}", true, IDTokenValidationError::Code::invalidSignature},
    };
    for (const auto& c : cases) {
        server.setIDTokenClaims(c.claims);
        server.setSignsIDTokensWithUnknownKey(c.unknownKey);
        auto error = failure<WebAuthError>([&] { signIn(); });
        ASSERT_TRUE(error) << c.claims;
        EXPECT_EQ(error->webAuthCode(), WebAuthError::Code::codeExchangeFailed) << c.claims;
        // The sign-in reports a general codeExchangeFailed; the exact reason is in the error
        // underneath, and that is what tells the rows apart.
        auto cause = std::dynamic_pointer_cast<const IDTokenValidationError>(error->underlying());
        ASSERT_TRUE(cause) << c.claims;
        EXPECT_EQ(cause->validationCode(), c.expected) << c.claims;
    }
    // An audience list that holds this client is accepted.
    server.setSignsIDTokensWithUnknownKey(false);
    server.setIDTokenClaims(std::string(R"({"aud":["other",")") + test::FakeIdentityServer::kClientID + R"("]})");
    EXPECT_NO_THROW(signIn());
}

TEST_F(IdentityClientTests, ValidatorRefusesOtherAlgorithmsAndMalformedTokens) {
    // No nonce is expected here, so the tokens below can do without one.
    const IDTokenExpectations expected{server.issuer(), test::FakeIdentityServer::kClientID, std::nullopt,
                                       Date(std::chrono::system_clock::now())};
    const auto keys = server.keySet();
    // The expiry of 4000000000 seconds lies in the year 2096, so the token does not run out while
    // the tests are in use.
    const auto good = server.sign(R"({"iss":")" + server.issuer() + R"(","sub":"s","aud":")" +
                                  test::FakeIdentityServer::kClientID + R"(","exp":4000000000,"iat":1})");
    EXPECT_NO_THROW(validateIDToken(good, keys, expected));
    // "none" and HS256 headers over the same payload.
    const auto payload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
    const std::string none = R"({"alg":"none"})";
    const auto noneHeader =
        base64URL(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(none.data()), none.size()));
    auto forged = good;
    // Changes one character of the signature but stays in the base64url alphabet, so the token
    // still parses and fails on the signature. The very last character would be a poor choice:
    // without padding some of its bits can be unused, and changing those need not change the
    // decoded bytes.
    auto& flipped = forged[forged.size() - 10];
    flipped = flipped == 'A' ? 'B' : 'A';
    struct Case {
        std::string token;
        IDTokenValidationError::Code code;
    };
    // The two tokens with the "none" header differ only in the third part: when it is empty the
    // token is malformed, and when it is filled the check gets as far as the algorithm. "a.b"
    // lacks a part, and "!!" is outside the base64url alphabet.
    for (const auto& c : std::vector<Case>{
             Case{noneHeader + "." + payload + ".", IDTokenValidationError::Code::malformed},
             {noneHeader + "." + payload + ".c2ln", IDTokenValidationError::Code::unsupportedAlgorithm},
             {"a.b", IDTokenValidationError::Code::malformed},
             {forged, IDTokenValidationError::Code::invalidSignature},
             {good + "x", IDTokenValidationError::Code::malformed},
             {"!!." + payload + ".c2ln", IDTokenValidationError::Code::malformed},
         }) {
        auto error = failure<IDTokenValidationError>([&] { validateIDToken(c.token, keys, expected); });
        ASSERT_TRUE(error) << c.token;
        EXPECT_EQ(error->validationCode(), c.code) << c.token;
    }
    // The token is good, but an empty key set has nothing to check it with. That has a code of its
    // own and is not reported as a bad signature.
    auto noKey = failure<IDTokenValidationError>([&] { validateIDToken(good, R"({"keys":[]})", expected); });
    ASSERT_TRUE(noKey);
    EXPECT_EQ(noKey->validationCode(), IDTokenValidationError::Code::noMatchingKey);
}

TEST_F(IdentityClientTests, ValidatorRefusesCriticalExtensionsAndTokensNotYetValid) {
    const auto now = std::chrono::system_clock::now();
    // The validator gets the same moment from which the "nbf" offsets are counted, so the results
    // do not depend on how long the test takes.
    const IDTokenExpectations expected{server.issuer(), test::FakeIdentityServer::kClientID, std::nullopt, Date(now)};
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // extraClaims is placed straight after "iat":1, so it has to be empty or begin with a comma,
    // as notBefore() makes it: notBefore(50) at second 1000 gives ,"nbf":1050.
    auto token = [&](const std::string& extraClaims, const std::string& header = {}) {
        return server.sign(R"({"iss":")" + server.issuer() + R"(","sub":"s","aud":")" +
                               test::FakeIdentityServer::kClientID + R"(","exp":4000000000,"iat":1)" + extraClaims + "}",
                           false, header);
    };
    // The signing library refuses to write some headers: those go in place
    // of a signed token's own (the header is looked at before the signature).
    auto withHeader = [](const std::string& signedToken, const std::string& header) {
        return base64URL(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(header.data()),
                                                        header.size())) +
               signedToken.substr(signedToken.find('.'));
    };
    auto notBefore = [&](long long offset) { return R"(,"nbf":)" + std::to_string(nowSeconds + offset); };
    using Code = IDTokenValidationError::Code;
    struct Case {
        std::string name;
        std::string token;
        // Empty means that the token must be accepted.
        std::optional<Code> refused;
    };
    // The start times show the tolerance for clocks that differ: 50 seconds ahead still passes and
    // 600 seconds ahead does not. A start or a critical list of the wrong type is refused rather
    // than ignored.
    for (const auto& c : std::vector<Case>{
             {"unknown critical extension", token("", R"({"crit":["exp-ext"],"exp-ext":true})"), Code::unsupportedCriticalHeader},
             {"empty critical list", token("", R"({"crit":[]})"), Code::unsupportedCriticalHeader},
             {"critical list that is no list", withHeader(token(""), R"({"alg":"RS256","crit":"b64"})"),
              Code::unsupportedCriticalHeader},
             {"starts in ten minutes", token(notBefore(600)), Code::notYetValid},
             {"start that is no number", token(R"(,"nbf":"soon")"), Code::notYetValid},
             {"starts within the leeway", token(notBefore(50)), std::nullopt},
             {"started a minute ago", token(notBefore(-60)), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        if (!c.refused) {
            EXPECT_NO_THROW(validateIDToken(c.token, server.keySet(), expected));
            continue;
        }
        auto error = failure<IDTokenValidationError>([&] { validateIDToken(c.token, server.keySet(), expected); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->validationCode(), *c.refused);
    }
}

TEST_F(IdentityClientTests, RefreshRotatesAndAReusedTokenIsRefusedWithItsCode) {
    const auto first = signIn();
    const auto renewed = blockingWait(authentication.renew(*first.refreshToken));
    ASSERT_TRUE(renewed.refreshToken);
    EXPECT_NE(*renewed.refreshToken, *first.refreshToken);

    // The first renewal spent this token, so using it again is a replay. The service puts the code
    // in a nested object, {"error": {"code": ...}}, which is why it is read by the path "error",
    // "code".
    auto reused = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*first.refreshToken)); });
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->statusCode(), 401);
    EXPECT_EQ(reused->infoText({"error", "code"}), "refresh_token_reused");
    // Reuse revokes the whole family, the newest token too.
    auto family = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*renewed.refreshToken)); });
    ASSERT_TRUE(family);
    EXPECT_EQ(family->statusCode(), 403);
    EXPECT_EQ(family->errorCode(), "invalid_grant");
}

TEST_F(IdentityClientTests, RefusalsCarryTheirInformationDictionary) {
    const auto first = signIn();
    server.setRequiresMFA(true);
    auto mfa = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*first.refreshToken)); });
    ASSERT_TRUE(mfa);
    EXPECT_EQ(mfa->statusCode(), 401);
    EXPECT_EQ(mfa->errorCode(), "mfa_required");
    // In this answer "error" is a plain text, not an object, so the path to a nested code finds
    // nothing and errorCode() has the value.
    EXPECT_FALSE(mfa->infoText({"error", "code"}));

    // Switched off first, so that the next refusal can come only from the expired token.
    server.setRequiresMFA(false);
    server.setRefreshTokensExpired(true);
    auto expired = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*first.refreshToken)); });
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->infoText({"error", "code"}), "refresh_token_expired");

    // The body is no JSON, as from a gateway in between. The status is kept, the code becomes
    // invalid_json, and the description must not repeat the page's text.
    server.setTokenFailure(502, "<html>bad gateway</html>");
    auto html = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*first.refreshToken)); });
    ASSERT_TRUE(html);
    EXPECT_EQ(html->statusCode(), 502);
    EXPECT_EQ(html->errorCode(), "invalid_json");
    EXPECT_EQ(std::string(html->description()).find("bad gateway"), std::string::npos);
}

TEST_F(IdentityClientTests, CredentialsManagerRenewsOnceAndKeepsTheRefreshToken) {
    auto storage = std::make_shared<MemoryStorage>();
    CredentialsManager manager(authentication, "UserAccessTokenKey", storage);
    auto signedIn = signIn();
    // Nearly expired: the next read renews.
    signedIn.expiresIn = Date(std::chrono::system_clock::now()) + std::chrono::duration<double>(10);
    ASSERT_TRUE(manager.store(signedIn));
    EXPECT_TRUE(manager.hasValid(60));

    server.setRotatesRefreshTokens(false);
    // Both reads find credentials that are too short-lived, but only one token request may go out
    // and both get its result. With rotation on, a second request with the same refresh token
    // would count as a replay and revoke the family.
    auto first = Task([&manager]() -> Async<Credentials> { co_return co_await manager.credentials(std::nullopt, 60); });
    auto second = Task([&manager]() -> Async<Credentials> { co_return co_await manager.credentials(std::nullopt, 60); });
    const auto a = blockingWait(first);
    const auto b = blockingWait(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 1u);
    // No refresh token in the answer: the old one stays.
    EXPECT_EQ(a.refreshToken, signedIn.refreshToken);
    EXPECT_EQ(manager.stored(), a);
    // Fresh enough now: no further renewal.
    (void)blockingWait(manager.credentials(std::nullopt, 60));
    EXPECT_EQ(server.tokenRequestCount("refresh_token"), 1u);
}

TEST_F(IdentityClientTests, CredentialsManagerErrorsByCode) {
    using Code = CredentialsManagerError::Code;
    auto storage = std::make_shared<MemoryStorage>();
    CredentialsManager manager(authentication, "UserAccessTokenKey", storage);
    // With rotation off one refresh token serves all the renewals below, including the one whose
    // result cannot be stored.
    server.setRotatesRefreshTokens(false);
    auto code = [&](std::function<void()> body) {
        auto error = failure<CredentialsManagerError>(body);
        return error ? error->managerCode() : Code{};
    };
    EXPECT_EQ(code([&] { blockingWait(manager.credentials()); }), Code::noCredentials);

    auto signedIn = signIn();
    // Expires now, so a read that asks for 60 more seconds has to renew. Without a refresh token
    // that is impossible, hence noRefreshToken.
    signedIn.expiresIn = Date(std::chrono::system_clock::now());
    auto noRefresh = signedIn;
    noRefresh.refreshToken.reset();
    ASSERT_TRUE(manager.store(noRefresh));
    EXPECT_EQ(code([&] { blockingWait(manager.credentials(std::nullopt, 60)); }), Code::noRefreshToken);

    ASSERT_TRUE(manager.store(signedIn));
    // The renewal itself works, but the new access token lives for less than the 7200 seconds
    // asked for, and renewing again would not help.
    EXPECT_EQ(code([&] { blockingWait(manager.credentials(std::nullopt, 7200)); }), Code::largeMinTTL);

    // The service grants the renewal and only saving it fails, so the code is storeFailed and not
    // renewFailed.
    storage->failsWrites = true;
    EXPECT_EQ(code([&] { blockingWait(manager.renew()); }), Code::storeFailed);
    storage->failsWrites = false;

    server.setRefreshTokensExpired(true);
    auto renewFailed = failure<CredentialsManagerError>([&] { blockingWait(manager.renew()); });
    ASSERT_TRUE(renewFailed);
    EXPECT_EQ(renewFailed->managerCode(), Code::renewFailed);
    // The manager wraps the service's refusal, and callers that need the HTTP status find it in
    // the cause.
    auto cause = std::dynamic_pointer_cast<const AuthenticationError>(renewFailed->cause());
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->statusCode(), 401);
}

TEST_F(IdentityClientTests, RevokeRevokesAtTheServiceThenClears) {
    auto storage = std::make_shared<MemoryStorage>();
    CredentialsManager manager(authentication, "UserAccessTokenKey", storage);
    const auto signedIn = signIn();
    ASSERT_TRUE(manager.store(signedIn));
    blockingWait(manager.revoke());
    // Exactly one revocation, with the stored refresh token. The token has to be read from the
    // storage before the entry is cleared, or there would be nothing to send.
    EXPECT_EQ(server.revokedTokens(), std::vector<std::string>{*signedIn.refreshToken});
    EXPECT_FALSE(manager.stored());
    // The revoked family no longer renews.
    auto refused = failure<AuthenticationError>([&] { blockingWait(authentication.renew(*signedIn.refreshToken)); });
    ASSERT_TRUE(refused);
}

TEST_F(IdentityClientTests, ExchangeGrantTakesOnlyTheServicesIDTokens) {
    const auto signedIn = signIn();
    const Parameters exchange{{"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
                              {"subject_token_type", "urn:ietf:params:oauth:token-type:id_token"},
                              {"subject_token", signedIn.idToken},
                              {"scope", "openid offline_access"}};
    const auto exchanged = blockingWait(authentication.token(exchange));
    EXPECT_FALSE(exchanged.accessToken.empty());
    EXPECT_TRUE(exchanged.refreshToken);

    auto forged = exchange;
    // Signed with the service's own key, but with no claim besides the subject: a valid signature
    // alone does not make a token one that the service issued.
    forged["subject_token"] = server.sign(R"({"sub":"someone"})");
    auto refused = failure<AuthenticationError>([&] { blockingWait(authentication.token(forged)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode(), 403);
    EXPECT_EQ(refused->errorCode(), "invalid_grant");
}

TEST_F(IdentityClientTests, AStoppedServiceFailsTheExchangeWithoutHanging) {
    // The client already has the address, where now nothing listens. The failure must therefore be
    // a transport error in the URL domain, not an AuthenticationError made from an answer. The
    // token's text does not matter, as no service reads it.
    server.stop();
    auto error = capture([&] { blockingWait(authentication.renew("token")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kURLErrorDomain);
}

}  // namespace identity_client_tests
