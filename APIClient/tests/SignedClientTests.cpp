/*
 * Runs signed API clients against a fake server and checks which requests are sent, what is logged
 * and which error comes out. Rig fills the process-wide sign-in and attestation registrations,
 * then makes clients that share its cookie store. getAll starts requests as tasks on the main
 * executor and drives it until they end, so a test reads finished results and then the server's
 * counts, bodies and journal. RenewingTokenProvider lets concurrent renewals share one grant.
 * Since the registrations belong to the process, two rigs must not be alive together.
 */
#include "BaseAPITestSupport.h"
#include "JSONText.h"
#include "nvk/APIError.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AuthTokenProvider.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sleep.h"
#include "nvk/TaskGroup.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nvk {
namespace signed_client_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;

struct Ok {
    bool ok = false;
    static Ok decode(Decoder& decoder) { return Ok{decoder.container().decode<bool>("ok")}; }
};

// The date lies one hour ahead of the clock, so a token is refused here because the server says so
// and not because of its age.
Token tokenNamed(std::string access) {
    return Token(std::move(access), "id", Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
}

// A supported attestation service whose tokens are "token-<n>".
class FakeAttestationProvider final : public DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    Async<std::vector<std::uint8_t>> generateToken() override {
        // The counter is raised before use, so the first token is "token-1"; the cookie test
        // relies on this for its expected base64 text.
        const auto text = "token-" + std::to_string(++calls);
        co_return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::atomic<int> calls{0};
};

// Sign-in as the clients see it: a token, and a renewal at the fake's grant
// endpoint that concurrent callers share (as Auth's does).
class RenewingTokenProvider final : public TokenRenewing {
public:
    RenewingTokenProvider(const FakeAPIServer& server, std::string token)
        : grantURL_(*URL::parse(server.url("/oauth/refresh_grant"))), token_(std::move(token)) {}

    Async<Token> token() override {
        // Guards token_ against a grant that stores a new one. Nothing is awaited under the lock,
        // so it is released on the thread that took it.
        std::lock_guard lock(mutex_);
        co_return tokenNamed(token_);
    }

    // The renewal waits until this many callers have asked for it, so that
    // no caller arrives after it has ended.
    void expectCallers(int count) { expectedCallers_ = count; }

    // The first caller starts a task and leaves its handle in inFlight_; callers that come while
    // it is there await the same task and get the same token or error. The first caller alone
    // clears the handle.
    Async<Token> renewCredentials() override {
        auto& main = MainExecutor::shared();
        // The look at inFlight_ and the store into it must happen on one executor with no
        // suspension between them. Otherwise two callers could both find it empty and start two
        // grants.
        co_await main.hop();
        // Counted before the branch, so that joining callers count too; grant() waits for this
        // number and would not go on without them.
        ++callers_;
        if (inFlight_) {
            // A copy of the handle, because the first caller may reset inFlight_ while this one is
            // still waiting.
            const auto joined = *inFlight_;
            co_return co_await joined.value();
        }
        Task<Token> task(TaskOptions{.name = "renewal"}, [this]() { return grant(); });
        inFlight_ = task;
        // A catch handler may not contain co_await, so the error is kept here and raised after the
        // hop and the reset, which both outcomes need.
        ErrorPtr failure;
        std::optional<Token> token;
        try {
            token.emplace(co_await task.value());
        } catch (...) {
            failure = toError(std::current_exception());
        }
        co_await main.hop();
        // Cleared after a failure as well, so the next call starts a new grant instead of joining
        // a finished one.
        inFlight_.reset();
        if (failure) failure->raise();
        co_return *token;
    }

private:
    // Polls each millisecond until the expected callers have arrived, then posts to the grant
    // endpoint. With expectCallers(5) the fifth call lets it through; a test that expects more
    // callers than it makes would wait here without end. The count is not set back afterwards.
    Async<Token> grant() {
        while (callers_.load() < expectedCallers_.load()) co_await nvk::sleep(Duration::milliseconds(1));
        URLRequest request(grantURL_);
        request.httpMethod = "POST";
        const auto [data, response] = co_await maker_->data(std::move(request), nullptr);
        std::lock_guard lock(mutex_);
        // The answer's body is the new access token itself, as plain bytes.
        token_.assign(data.begin(), data.end());
        co_return tokenNamed(token_);
    }

    const URL grantURL_;
    const std::shared_ptr<RequestMakerType> maker_ = testRequestMaker();
    std::mutex mutex_;
    std::string token_;
    std::atomic<int> callers_{0};
    std::atomic<int> expectedCallers_{1};
    // Main executor only.
    std::optional<Task<Token>> inFlight_;
};

// A signed client against the fake with a cookie store of its own, the
// fake's grant as the process's sign-in, and a given attestation provider.
struct Rig {
    // Fills the registrations before a client is made, then drops events left from earlier, so
    // that a test compares its own. The guarded paths accept the default "access-1", while
    // "access-0" leads to a renewal.
    explicit Rig(std::shared_ptr<DeviceAttestationProvider> provider = std::make_shared<FakeAttestationProvider>(),
                 std::string token = "access-1")
        : auth(std::make_shared<RenewingTokenProvider>(server, std::move(token))) {
        setUpProcess();
        setDeviceAttestationProvider(std::move(provider));
        authTokenProviderRegistration().registerFactory([provider = auth]() -> std::shared_ptr<TokenRenewing> { return provider; });
        (void)takeEvents("api");
        (void)takeEvents("device-check");
    }
    // The registrations would outlast the rig and reach the next test, so both are taken back.
    ~Rig() {
        authTokenProviderRegistration().reset();
        setDeviceAttestationProvider(nullptr);
    }

    // Each call makes a new client, yet they share the rig's cookies. Without an injected
    // provider, signing falls to the registered sign-in.
    std::shared_ptr<AccountAgnosticAPI> client(std::shared_ptr<TokenProviding> injected = nullptr) const {
        return AccountAgnosticAPI::make(testRequestMaker(cookies), std::move(injected), backendRoot());
    }
    URL backendRoot() const { return *URL::parse(server.url("/backend-api")); }
    URL url(const std::string& path) const { return *URL::parse(server.url(path)); }
    BaseAPI::RequestOptions options() const { return {.sleep = sleep.function()}; }

    // Comes before auth because members are built in this order and auth's initialiser asks the
    // server for a URL.
    FakeAPIServer server;
    std::shared_ptr<RenewingTokenProvider> auth;
    std::shared_ptr<HTTPCookieStorage> cookies = std::make_shared<HTTPCookieStorage>();
    mutable VirtualSleep sleep;
};

// Runs the requests side by side on the main executor until all have ended.
template <class Response = Ok>
std::vector<Result<Response>> getAll(const std::shared_ptr<AccountAgnosticAPI>& client, const std::vector<URL>& urls,
                                     const BaseAPI::RequestOptions& options) {
    // The tasks are started before any is waited for, which lets the requests overlap. Results
    // come back in the order of urls, whatever order the requests ended in.
    std::vector<Task<Response>> tasks;
    for (const auto& url : urls) {
        tasks.emplace_back(TaskOptions{.name = "get", .executor = MainExecutor::shared()},
                           [client, url, options]() { return client->get<Response>(url, options); });
    }
    drive([&] {
        for (const auto& task : tasks) {
            if (!task.isFinished()) return false;
        }
        return true;
    });
    std::vector<Result<Response>> results;
    // The result can be read without awaiting because each task has finished by now.
    for (const auto& task : tasks) results.push_back(task.detailState()->result());
    return results;
}

Result<Ok> getOne(const std::shared_ptr<AccountAgnosticAPI>& client, const URL& url, const BaseAPI::RequestOptions& options) {
    return getAll(client, {url}, options).at(0);
}

std::vector<std::string> messages(const std::vector<test_support::JournalEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) result.push_back(event.message);
    return result;
}

// Five requests signed with "access-0" are refused, share one renewal and go out again: 5 first
// attempts and 5 repeats make the 10 guarded requests.
TEST(SignedClientTests, fiveExpiredTokensShareOneGrantAndEveryRequestIsRepeated) {
    Rig rig(std::make_shared<FakeAttestationProvider>(), "access-0");
    // Holds the grant back until the five have asked. Without it a fast grant could end before a
    // slow request was refused, and that request would start a second one.
    rig.auth->expectCallers(5);
    const auto client = rig.client();
    std::vector<URL> urls;
    for (int i = 0; i < 5; ++i) urls.push_back(rig.url("/backend-api/guarded/" + std::to_string(i)));

    const auto results = getAll(client, urls, rig.options());

    for (const auto& result : results) {
        ASSERT_TRUE(result.isSuccess()) << describe(result.error());
        EXPECT_TRUE(result.value()->ok);
    }
    EXPECT_EQ(rig.server.grantCount(), 1);
    EXPECT_EQ(rig.server.count("POST /oauth/refresh_grant"), 1);
    EXPECT_EQ(rig.server.count("GET /backend-api/guarded/"), 10);
    // The five waited for one attestation refresh, which came first.
    EXPECT_EQ(rig.server.count("POST /backend-api/devicecheck"), 1);
    EXPECT_EQ(rig.server.attestationJournal().front(), "POST /backend-api/devicecheck");
    EXPECT_EQ(messages(takeEvents("api")), std::vector<std::string>{});
}

// The caller sees the 401 of its own request, not the URLError that ended the renewal; the failed
// renewal shows only as a logged event. Without a new token the request is not repeated.
TEST(SignedClientTests, aFailedRenewalLeavesTheRequestWithItsExpiredTokenError) {
    Rig rig;
    // Takes the place of the rig's factory, so it must come after the rig is built.
    authTokenProviderRegistration().registerFactory([]() -> std::shared_ptr<TokenRenewing> {
        struct Failing final : TokenRenewing {
            Async<Token> token() override { co_return tokenNamed("stale"); }
            Async<Token> renewCredentials() override {
                throw URLError(URLError::Code::userAuthenticationRequired);
                // Not reached, but a co_return makes this function a coroutine. Without it the
                // throw would leave the plain call instead of arriving through the awaited result.
                co_return tokenNamed("never");
            }
        };
        return std::make_shared<Failing>();
    });
    const auto result = getOne(rig.client(), rig.url("/backend-api/guarded/a"), rig.options());
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(describe(result.error()), "APIError conversationDetail 401");
    EXPECT_EQ(rig.server.count("GET /backend-api/guarded/"), 1);
    EXPECT_EQ(messages(takeEvents("api")), std::vector<std::string>{"Failed to renew credentials"});
}

// Both requests use one cookie store: the first finds no cookie and fetches it, the second finds
// it there, so the journal holds three entries.
TEST(SignedClientTests, aMissingCookieIsFetchedOnceBeforeTheRequestAndThenReused) {
    Rig rig;
    const auto client = rig.client();
    ASSERT_TRUE(getOne(client, rig.url("/backend-api/guarded/a"), rig.options()).isSuccess());
    ASSERT_TRUE(getOne(client, rig.url("/backend-api/guarded/b"), rig.options()).isSuccess());

    EXPECT_EQ(rig.server.attestationJournal(),
              (std::vector<std::string>{"POST /backend-api/devicecheck", "GET /backend-api/guarded/a",
                                        "GET /backend-api/guarded/b"}));
    // The token in standard base64, the bundle identifier only when known,
    // never a device identifier.
    const auto body = rig.server.bodies("/backend-api/devicecheck").at(0);
    // The fake provider's first token, "token-1", is dG9rZW4tMQ== in base64. The inner quotes
    // belong to the JSON value.
    EXPECT_EQ(test::canonicalJSONMember(body, "device_token"), R"("dG9rZW4tMQ==")");
    EXPECT_FALSE(test::canonicalJSONMember(body, "device_id"));
    EXPECT_EQ(test::canonicalJSONMember(body, "bundle_id").has_value(), deviceCheckBundleID().has_value());
    const auto cookie = client->deviceCheck().validDeviceCheckCookie();
    ASSERT_TRUE(cookie);
    EXPECT_TRUE(cookie->expiresDate.has_value());
}

// The server stops accepting a cookie that the client still takes for valid, so the request goes
// out, is refused, leads to one refresh and is sent again.
TEST(SignedClientTests, aDeviceCheckDemandRefreshesOnceAndRepeatsTheRequest) {
    Rig rig;
    const auto client = rig.client();
    ASSERT_TRUE(getOne(client, rig.url("/backend-api/guarded/a"), rig.options()).isSuccess());
    // Taken before the refresh, because the logged attributes are searched for this cookie's value
    // below.
    const auto before = client->deviceCheck().validDeviceCheckCookie();
    rig.server.revokeDeviceCheckCookies();
    (void)takeEvents("device-check");

    const auto result = getOne(client, rig.url("/backend-api/guarded/b"), rig.options());

    ASSERT_TRUE(result.isSuccess()) << describe(result.error());
    const auto journal = rig.server.attestationJournal();
    // Skips the first two entries, the refresh and the guarded request made above.
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 2, journal.end()),
              (std::vector<std::string>{"GET /backend-api/guarded/b", "POST /backend-api/devicecheck",
                                        "GET /backend-api/guarded/b"}));
    // The log says whether a cookie was there and when it expires; the
    // cookie's value (a credential) is never logged.
    const auto events = takeEvents("device-check");
    ASSERT_EQ(messages(events), std::vector<std::string>{"Got DeviceCheck error"});
    ASSERT_TRUE(events[0].attributes);
    const auto* hasCookie = events[0].attributes->at("ios.device_check.has_valid_cookie").boolValue();
    ASSERT_TRUE(hasCookie);
    // True because the cookie was revoked at the server alone; the client's store still held it.
    EXPECT_TRUE(*hasCookie);
    EXPECT_TRUE(events[0].attributes->count("ios.device_check.cookie_expires"));
    for (const auto& [key, value] : *events[0].attributes) {
        if (const auto* text = value.stringValue()) {
            EXPECT_EQ(text->find(before->value), std::string::npos) << key;
        }
    }
}

// A 403 leads to a refresh when its JSON body has both cf_details and a type of "dc". The cases
// change only the body, and one of the five meets both conditions.
TEST(SignedClientTests, onlyADeviceCheckBodyFromTheBackendHostAsksForARefresh) {
    struct Case {
        const char* name;
        std::string body;
        bool refreshes;
    };
    const Case cases[] = {
        {"dc", R"({"cf_details":"x","type":"dc"})", true},
        {"no-type", R"({"cf_details":"x"})", false},
        {"other-type", R"({"cf_details":"x","type":"block"})", false},
        {"no-cf-details", R"({"type":"dc"})", false},
        {"not-json", "<html>denied</html>", false},
    };
    Rig rig;
    const auto client = rig.client();
    // Fetches the first cookie here, so that a refresh counted in a case comes from that case's
    // answer.
    ASSERT_TRUE(getOne(client, rig.url("/backend-api/guarded/warm-up"), rig.options()).isSuccess());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/") + c.name;
        // The second answer is served only if the request is repeated, so success stands for a
        // repeat.
        rig.server.script(path, {{.status = 403, .body = c.body}, {.status = 200, .body = R"({"ok":true})"}});
        const int refreshes = rig.server.count("POST /backend-api/devicecheck");
        const auto result = getOne(client, rig.url(path), rig.options());
        EXPECT_EQ(result.isSuccess(), c.refreshes);
        EXPECT_EQ(rig.server.requests(path).size(), c.refreshes ? 2U : 1U);
        EXPECT_EQ(rig.server.count("POST /backend-api/devicecheck") - refreshes, c.refreshes ? 1 : 0);
    }
}

// With no cookie and no way to attest, the client gives up early. The empty journal shows that
// neither the cookie request nor the guarded one was sent.
TEST(SignedClientTests, anUnsupportedDeviceFailsThePreparationWithoutSendingAnything) {
    Rig rig(std::make_shared<UnsupportedDeviceAttestationProvider>());
    const auto result = getOne(rig.client(), rig.url("/backend-api/guarded/a"), rig.options());
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error()->domain(), "APIClient.DeviceCheckError");
    EXPECT_EQ(result.error()->code(), 0);  // deviceUnsupported
    EXPECT_EQ(rig.server.attestationJournal(), std::vector<std::string>{});
    EXPECT_EQ(messages(takeEvents("device-check")), std::vector<std::string>{"DeviceCheck not supported on current device"});
}

TEST(SignedClientTests, onlyHttpsRequestsToTheMakersHostsCarryTheToken) {
    Rig rig;
    const auto backendHost = *rig.backendRoot().host();
    const auto port = std::to_string(rig.server.port());
    struct Case {
        std::string url;
        bool signs;
    };
    // The first two rows differ in the scheme alone, so plain http is enough to withhold the
    // token. The port does not matter: rows with the fake's port and with none both sign.
    const Case cases[] = {
        {"https://" + backendHost + ":" + port + "/backend-api/me", true},
        {"http://" + backendHost + ":" + port + "/backend-api/me", false},
        {"https://" + *chatWebRootURL().host() + "/x", true},
        {"https://" + *publicAPIRootURL().host() + "/dashboard/x", true},
        {"https://" + *BaseAPI::backendAPIURL().host() + "/backend-api/x", true},
        {"https://elsewhere.example/upload?sig=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto provider = std::make_shared<FakeTokenProvider>(tokenNamed("secret"));
        const auto client = rig.client(provider);
        // Builds the headers alone; the request to c.url is not sent, so its host need not answer.
        const auto headers = run<BaseAPI::HTTPHeaders>([&]() {
            return client->httpHeaders(URLRequest(*URL::parse(c.url)), BaseAPI::ContentType::json(), std::nullopt);
        });
        ASSERT_TRUE(headers.isSuccess());
        EXPECT_EQ(headers.value()->count("Authorization"), c.signs ? 1U : 0U);
        EXPECT_EQ(provider->calls(), c.signs ? 1 : 0);
        const auto logged = messages(takeEvents("api"));
        if (c.signs) {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 1U);
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // next line makes sure the query stays out of the log, as it can carry a signature.
            EXPECT_EQ(logged[0].rfind("Attempted to sign a request to a non-internal URL: ", 0), 0U);
            EXPECT_EQ(logged[0].find("sig=1"), std::string::npos);
        }
    }
}

// The account header follows the account's flag and the region header its region: ws-1 sends both,
// ws-2 has no region, and the personal account, whose flag is false, sends neither.
TEST(SignedClientTests, aWorkspaceClientNamesItsAccountAsConfigured) {
    Rig rig;
    struct Case {
        API::Account account;
        std::optional<std::string> accountHeader;
        std::optional<std::string> regionHeader;
    };
    const Case cases[] = {
        {{"ws-1", true, "eu"}, "ws-1", "eu"},
        {{"personal", false, std::nullopt}, std::nullopt, std::nullopt},
        {{"ws-2", true, std::nullopt}, "ws-2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.accountID);
        const auto client = API::make(testRequestMaker(rig.cookies), c.account, rig.backendRoot());
        const auto headers = run<BaseAPI::HTTPHeaders>([&]() {
            return client->httpHeaders(URLRequest(rig.url("/backend-api/me")), BaseAPI::ContentType::json(), std::nullopt);
        });
        ASSERT_TRUE(headers.isSuccess());
        const auto& values = *headers.value();
        auto header = [&](const char* name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(header("QuorREL-Account-ID"), c.accountHeader);
        EXPECT_EQ(header("QuorREL-Residency-Region"), c.regionHeader);
        // Signed by the process-wide sign-in.
        EXPECT_EQ(header("Authorization"), "Bearer access-1");
    }
}

struct WorkspaceAnswer {
    std::string workspace;
    static WorkspaceAnswer decode(Decoder& decoder) {
        return WorkspaceAnswer{decoder.container().decode<std::string>("workspace")};
    }
};

// Two workspace clients of one person share a session and its response
// cache: an answer kept for one workspace is served to it again, never to
// the other.
TEST(SignedClientTests, workspacesOfOnePersonEachReadTheirOwnCachedAnswer) {
    Rig rig;
    const std::string path = "/backend-api/accounts/check";
    const auto answer = [](const std::string& workspace) {
        return test::ScriptedResponse{.body = R"({"workspace":")" + workspace + "\"}",
                                      .headers = {{"Cache-Control", "private, max-age=600"}}};
    };
    // A third request would get "loaded again", so a read that missed the cache shows in the
    // compared text as well as in the count.
    rig.server.script(path, {answer("ws-1"), answer("ws-2"), answer("loaded again")});
    const auto session = testRequestMaker(rig.cookies);
    const std::shared_ptr<AccountAgnosticAPI> clients[] = {
        API::make(session, {"ws-1", true, std::nullopt}, rig.backendRoot()),
        API::make(session, {"ws-2", true, std::nullopt}, rig.backendRoot()),
    };
    const auto read = [&](int client) {
        const auto result = getAll<WorkspaceAnswer>(clients[client], {rig.url(path)}, rig.options()).at(0);
        return result.isSuccess() ? result.value()->workspace : describe(result.error());
    };
    EXPECT_EQ(read(0), "ws-1");
    EXPECT_EQ(read(1), "ws-2");
    EXPECT_EQ(read(0), "ws-1");  // both from the cache
    EXPECT_EQ(read(1), "ws-2");
    const auto requests = rig.server.requests(path);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].header("QuorREL-Account-ID"), "ws-1");
    EXPECT_EQ(requests[1].header("QuorREL-Account-ID"), "ws-2");
    // The token is the same in both, so the sign-in cannot be what kept the answers apart.
    EXPECT_EQ(requests[0].header("Authorization"), requests[1].header("Authorization"));
}

// Three cookies go in and one must be left; "keep" stands for a cookie that is neither attestation
// nor user.
TEST(SignedClientTests, resetDeletesOnlyTheAttestationAndUserCookies) {
    Rig rig;
    const auto client = rig.client();
    const Date now(std::chrono::system_clock::now());
    for (const char* field : {"_devicecheck=a; Path=/; Secure", "_puid=b; Path=/; Secure", "keep=c; Path=/; Secure"}) {
        rig.cookies->setCookies({field}, rig.backendRoot(), now);
    }
    // Logout holds the client through its resettable side.
    AccountAgnosticResettableAPI& resettable = *client;
    resettable.reset();
    std::vector<std::string> names;
    for (const auto& cookie : rig.cookies->allCookies()) names.push_back(cookie.name);
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
}

}  // namespace signed_client_tests
}  // namespace nvk
