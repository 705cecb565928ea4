/*
 * Checks signing a user in with the ID token of a sibling application, from the keychain read to
 * the stored credentials. The fixture signs the sibling in on a fake identity server and puts its
 * credentials where the provider looks, while the application under test starts logged out with a
 * keychain of its own. A run reads that ID token, exchanges it at the server, stores the answer
 * through the facade and returns the user's ID. Metrics and logs are shared by the process, so the
 * tests note the counts or empty the log before each run.
 */
#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "FakeIdentityServer.h"
#include "nvk/APICoding.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthError.h"
#include "nvk/AuthLog.h"
#include "nvk/BlockingWait.h"
#include "nvk/IDTokenExchange.h"
#include "nvk/IdentityErrors.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace id_token_exchange_tests {

using test_support::SignInRig;

constexpr const char* kSibling = "com.norvik.sibling";

// The exchange as the logged-out API client will make it, here over the
// fake service's token endpoint.
class FakeServiceExchangeAPI final : public IDTokenExchangeServiceAPI {
public:
    // Uses the fake service's own client ID, so the one in the exchange request is recorded but
    // not sent to the server.
    explicit FakeServiceExchangeAPI(const test::FakeIdentityServer& server)
        : authentication_(test::FakeIdentityServer::kClientID, *URL::parse(server.domainURL()),
                          test_support::trustingSession()) {}

    // The request and the URL are taken by value: as coroutine parameters they are kept in its
    // frame and stay valid across the wait below. Both are recorded before anything can fail, so
    // an exchange the server refuses is counted too.
    Async<IDTokenExchangeResponse> exchangeIDToken(IDTokenExchangeRequest request, URL url) override {
        requests.push_back(request);
        urls.push_back(url);
        if (failure) failure->raise();
        identity::Parameters parameters;
        parameters["grant_type"] = request.grantType;
        parameters["subject_token_type"] = request.subjectTokenType;
        parameters["subject_token"] = request.subjectToken;
        parameters["scope"] = request.scope;
        auto credentials = co_await authentication_.token(std::move(parameters));
        // expiresIn is a point in time here, while the answer needs a number of seconds. Some time
        // has passed since the token was issued, so about 3599.8 s remain of an hour; adding 0.5
        // before the cast rounds that to 3600 where plain truncation would give 3599.
        const auto lifetime = (credentials.expiresIn - authentication_.now()).count();
        co_return IDTokenExchangeResponse{credentials.accessToken, credentials.tokenType,
                                          static_cast<std::int64_t>(lifetime + 0.5), credentials.idToken,
                                          dropsRefreshToken ? std::nullopt : credentials.refreshToken};
    }

    std::vector<IDTokenExchangeRequest> requests;
    std::vector<URL> urls;
    ErrorPtr failure;
    // Leaves the refresh token out of the answer even though the server issued one.
    bool dropsRefreshToken = false;

private:
    identity::Authentication authentication_;
};

// Passes each read on to the real provider and counts it, which lets a test show that a signed-in
// user's run does not touch the sibling's keychain.
class CountingProvider final : public IDTokenProviding {
public:
    explicit CountingProvider(std::shared_ptr<IDTokenProviding> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> idToken(const std::string& bundle) override {
        ++reads;
        return inner_->idToken(bundle);
    }
    int reads = 0;

private:
    std::shared_ptr<IDTokenProviding> inner_;
};

class IDTokenExchangeTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the sign-in, because the sibling's access token gets its claims when
        // it is issued.
        server.setAccessTokenClaims(test_support::userClaims("user-1"));
        (void)test_support::takeLogEvents("auth");
        // The sibling application signed in, on the same service.
        SignInRig sibling(server);
        // This rig has a keychain of its own and ends with SetUp. Only the JSON of its credentials
        // is carried over, into the keychain the provider reads.
        sibling.signIn();
        siblingJSON = sibling.storedCredentials()->toJSON();
        siblingKeychain().set(siblingJSON, "UserAccessTokenKey");
    }

    // Lets the provider's own class choose the keychain for the sibling, so the tests write
    // exactly where the service will read.
    Keychain siblingKeychain() const { return DefaultQuorRELIDTokenProvider(keychain).keychain(kSibling); }

    // Each call makes a new service over the same facade, provider and API, so what one run leaves
    // for the next lives in those. The clock is fixed to make the stored expiry exact, and the
    // token URL callback holds "this", so the service must not outlive the fixture.
    std::unique_ptr<DefaultIDTokenExchangeService> service() {
        return std::make_unique<DefaultIDTokenExchangeService>(DefaultIDTokenExchangeService::Dependencies{
            .auth = rig.auth,
            .backendEnvironmentProvider = nullptr,
            .idTokenProvider = provider,
            .log = authLog(),
            .tokenExchangeAPI = api,
            .tokenURL = [this](BackendEnvironment) { return *URL::parse(server.domainURL() + "/oauth/token"); },
            .now = [] { return Date(std::chrono::duration<double>(1'900'000'000)); },
        });
    }

    // Returns the calls that came after the first "before" ones, waiting until there is at least
    // one. With before = 2 it waits for a total of 3 and returns from the third on, which leaves
    // out the calls of earlier tests.
    std::vector<test_support::MetricCall> counted(const std::string& metric, std::size_t before) {
        auto calls = test_support::authMetrics().waitFor(metric, before + 1);
        return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
    }
    // Waiting for zero calls is satisfied at once, so this is simply the present count.
    std::size_t countOf(const std::string& metric) { return test_support::authMetrics().waitFor(metric, 0).size(); }

    static std::map<std::string, std::string> tags(const test_support::MetricCall& call) {
        std::map<std::string, std::string> result;
        for (const auto& [key, value] : call.tags) {
            // The length of the prefix to cut: "ios.reason" becomes "reason", and a key without
            // the prefix stays whole.
            const auto dot = key.rfind("ios.", 0) == 0 ? 4 : 0;
            // A tag without a value is kept, with empty text.
            result[key.substr(dot)] = value ? value->rawValue().description() : "";
        }
        return result;
    }

    // The temporary service lives until the end of the full expression, so it is still there while
    // blockingWait runs the coroutine to its end.
    std::string run() { return blockingWait(service()->authenticateUsingIDTokenExchangeIfNeeded(kSibling)); }

    // Declared first because the rig and the exchange API below are built from it.
    test::FakeIdentityServer server;
    std::string siblingJSON;
    // Holds the sibling's item. The signed-in application's own credentials go to rig.keychain, so
    // the two cannot be mistaken for each other.
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    SignInRig rig{server};
    std::shared_ptr<FakeServiceExchangeAPI> api = std::make_shared<FakeServiceExchangeAPI>(server);
    std::shared_ptr<CountingProvider> provider =
        std::make_shared<CountingProvider>(std::make_shared<DefaultQuorRELIDTokenProvider>(keychain));
};

TEST_F(IDTokenExchangeTests, TheSiblingsIDTokenSignsTheUserIn) {
    // Noted before the run, since other tests of the process may already have counted these
    // metrics.
    const auto started = countOf("id_token_exchange.request_started");
    const auto succeeded = countOf("id_token_exchange.succeeded");
    EXPECT_EQ(run(), "user-1");

    ASSERT_EQ(api->requests.size(), 1u);
    const auto& request = api->requests[0];
    // The token sent is the sibling's ID token, not its access or refresh token.
    EXPECT_EQ(request.subjectToken, identity::Credentials::fromJSON(siblingKeychain().string("UserAccessTokenKey"))->idToken);
    EXPECT_EQ(api->urls[0].absoluteString(), server.domainURL() + "/oauth/token");
    // Comparing the encoded text fixes the key names, their order and the constant values as they
    // go over the wire.
    EXPECT_EQ(APICoding::encoder().encode(request),
              R"({"client_id":")" + Constants::Auth::clientID() +
                  R"(","grant_type":"urn:ietf:params:oauth:grant-type:token-exchange","scope":")" +
                  Constants::Auth::scope() + R"(","subject_token":")" + request.subjectToken +
                  R"(","subject_token_type":"urn:authapi:id-token"})");
    EXPECT_EQ(server.tokenRequestCount("urn:ietf:params:oauth:grant-type:token-exchange"), 1u);

    const auto stored = rig.storedCredentials();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->refreshToken);
    // The exchange answer has no field for a scope, so the stored credentials have none, although
    // one was requested.
    EXPECT_FALSE(stored->scope);
    // The lifetime of 3600 s is added to the service's fixed clock, not to the real time.
    EXPECT_EQ(stored->expiresIn, Date(std::chrono::duration<double>(1'900'000'000 + 3600)));
    // The new state reaches the facade by way of the main executor, which has to be drained before
    // the login shows.
    ASSERT_TRUE(rig.waitForState([](const auto& state) { return state && state->isLoggedIn(); }));
    EXPECT_EQ(counted("id_token_exchange.request_started", started).size(), 1u);
    EXPECT_EQ(counted("id_token_exchange.succeeded", succeeded).size(), 1u);

    // Signed in now: nothing is read or sent again.
    const auto skipped = countOf("id_token_exchange.skipped");
    EXPECT_EQ(run(), "user-1");
    // Still the one read of the first run: the login check comes before the keychain is touched.
    EXPECT_EQ(provider->reads, 1);
    EXPECT_EQ(api->requests.size(), 1u);
    const auto skips = counted("id_token_exchange.skipped", skipped);
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(tags(skips[0]).at("reason"), "already_logged_in");
}

TEST_F(IDTokenExchangeTests, AnAnswerWithoutRefreshTokenIsStoredWithout) {
    // A missing refresh token is no failure: the run signs the user in and stores the credentials
    // without one.
    api->dropsRefreshToken = true;
    EXPECT_EQ(run(), "user-1");
    EXPECT_FALSE(rig.storedCredentials()->refreshToken);
}

TEST_F(IDTokenExchangeTests, FailuresAreLoggedCountedAndThrown) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        // None means that the server's refusal is passed on as it is, as an AuthenticationError;
        // otherwise the service throws its own AuthError of this kind.
        std::optional<AuthError::Case> thrown;
        std::string message;
        LogLevel level;
        std::map<std::string, std::string> tags;
        // Whether the failure comes after the request was sent; without a usable ID token nothing
        // is sent.
        bool requested;
    };
    // The cases share one fixture and run in order, so each sets the sibling's item to what it
    // needs and cannot count on the state SetUp left.
    const std::vector<Case> cases{
        {"no sibling item", [&] { siblingKeychain().remove("UserAccessTokenKey"); }, AuthError::Case::missingRefreshToken,
         "IDTokenExchangeService: Failed to get token from bundle", LogLevel::error,
         {{"reason", "failed_to_read_id_token"}, {"error.type", "KeychainError"}, {"error.domain", "NSOSStatusErrorDomain"},
          {"error.code", "-25300"}},
         false},
        {"unreadable item", [&] { siblingKeychain().set("archived", "UserAccessTokenKey"); },
         AuthError::Case::missingRefreshToken, "IDTokenExchangeService: No ID token available", LogLevel::warn,
         {{"reason", "missing_id_token"}}, false},
        {"credentials without an ID token",
         [&] {
             // An empty ID token is treated like a missing one: it gives the same warning as an
             // item that cannot be decoded.
             siblingKeychain().set(identity::Credentials{"a", "Bearer", "", std::nullopt, Date(), std::nullopt}.toJSON(),
                                   "UserAccessTokenKey");
         },
         AuthError::Case::missingRefreshToken, "IDTokenExchangeService: No ID token available", LogLevel::warn,
         {{"reason", "missing_id_token"}}, false},
        {"exchange refused", [&] { siblingKeychain().set(identity::Credentials{"a", "Bearer", "forged", std::nullopt, Date(), std::nullopt}.toJSON(), "UserAccessTokenKey"); },
         std::nullopt, "IDTokenExchangeService: Token exchange or store credentials failed", LogLevel::error,
         {{"reason", "token_exchange_or_store_credentials_failed"}, {"error.type", "AuthenticationError"},
          {"error.domain", "IdentityClient.AuthenticationError"}, {"error.code", "403"}},
         true},
        {"credentials not stored",
         [&] {
             // Puts the real credentials back after the forged ones of the case before, so that
             // the exchange succeeds and only storing its result fails.
             siblingKeychain().set(siblingJSON, "UserAccessTokenKey");
             rig.keychain->failWrites(KeychainError::notAvailable("no service"));
         },
         AuthError::Case::couldNotSaveCredentials, "IDTokenExchangeService: Token exchange or store credentials failed",
         LogLevel::error,
         {{"reason", "token_exchange_or_store_credentials_failed"}, {"error.type", "AuthError"},
          {"error.domain", "Auth.AuthError"}, {"error.code", "2"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto failed = countOf("id_token_exchange.failed");
        const auto started = countOf("id_token_exchange.request_started");
        const auto requestsBefore = api->requests.size();
        (void)test_support::takeLogEvents("auth");
        // Stays null if the run does not throw, which the assertion after the catch then reports.
        ErrorPtr error;
        try {
            run();
        } catch (...) {
            error = toError(std::current_exception());
        }
        // Lifts the write failure that the last case sets; for the others this changes nothing.
        rig.keychain->failWrites(std::nullopt);
        ASSERT_TRUE(error);
        if (c.thrown) {
            ASSERT_TRUE(asAuthError(*error)) << error->description();
            EXPECT_EQ(asAuthError(*error)->kind, *c.thrown);
        } else {
            EXPECT_TRUE(dynamic_cast<const identity::AuthenticationError*>(error.get())) << error->description();
        }
        const auto logs = test_support::takeLogEvents("auth");
        bool logged = false;
        // Looks for the expected message and lets other events pass, as the log may hold more than
        // the service's own.
        for (const auto& log : logs) {
            if (log.message == c.message) {
                logged = true;
                EXPECT_EQ(log.level, c.level);
                ASSERT_TRUE(log.attributes);
                EXPECT_EQ(log.attributes->at("source_bundle_identifier").description(), kSibling);
            }
        }
        EXPECT_TRUE(logged);
        const auto failures = counted("id_token_exchange.failed", failed);
        ASSERT_EQ(failures.size(), 1u);
        // The whole tag map has to match, so a missing ID token, which involves no error, must
        // carry a reason and no error tags.
        EXPECT_EQ(tags(failures[0]), c.tags);
        EXPECT_EQ(api->requests.size() > requestsBefore, c.requested);
        EXPECT_EQ(countOf("id_token_exchange.request_started") > started, c.requested);
        // No failure may leave credentials behind, or the next run would take the user for signed
        // in and skip the exchange.
        EXPECT_FALSE(rig.storedCredentials());
    }
}

// The refresh token may be absent from the server's answer, but the ID token may not: without it
// decoding throws and does not fill in an empty one.
TEST(IDTokenExchangeResponseTests, DecodesTheTokenAnswer) {
    const auto full = test_support::decodeAPI<IDTokenExchangeResponse>(
        R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"id_token":"i","refresh_token":"r"})");
    EXPECT_EQ(full, (IDTokenExchangeResponse{"a", "Bearer", 3600, "i", "r"}));
    const auto noRefresh = test_support::decodeAPI<IDTokenExchangeResponse>(
        R"({"access_token":"a","token_type":"Bearer","expires_in":60,"id_token":"i"})");
    EXPECT_FALSE(noRefresh.refreshToken);
    EXPECT_THROW(test_support::decodeAPI<IDTokenExchangeResponse>(
                     R"({"access_token":"a","token_type":"Bearer","expires_in":60})"),
                 DecodingError);
}

}  // namespace id_token_exchange_tests
