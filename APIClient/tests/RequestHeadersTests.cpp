/*
 * Checks which headers a request carries, partly by reading back what a fake server received and
 * partly by calling the header builders directly. sent() is the round trip: it scripts an answer,
 * sends one GET through a given client and returns the request as the server saw it. The tests
 * share process-wide state, namely the "api" journal, the storefront country code and the default
 * locales. They therefore empty the journal before comparing messages and put changed settings
 * back at the end.
 */
#include "BaseAPITestSupport.h"
#include "nvk/AppSessionID.h"
#include "nvk/Auth0Auth.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/BlockingWait.h"
#include "nvk/Bundle.h"
#include "nvk/NSWorkspace.h"
#include "nvk/RequestHeaders.h"
#include "nvk/UserAgent.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <locale>
#include <regex>

namespace nvk {
namespace request_headers_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::RecordedRequest;

// The two tokens differ in their access text, so the Authorization header shows which of them
// signed a request.
const Token kSignedIn("signed-in-access", "id", Date(std::chrono::duration<double>(2e9)));
const Token kOneTime("one-time-access", "id", Date(std::chrono::duration<double>(2e9)));

bool isClientStart(const std::string& value) { return std::regex_match(value, std::regex(R"(\d{10}\.\d{3})")); }

// Sends one GET through client and returns what the fake received.
RecordedRequest sent(FakeAPIServer& server, BaseAPI& client, BaseAPI::RequestOptions options,
                     const std::string& path = "/scripted/headers") {
    server.script(path, {test::ScriptedResponse{}});
    // Successive calls share the default path, so the check below compares with the count before
    // this request and not with 1.
    const auto before = server.requests(path).size();
    const auto url = *URL::parse(server.url(path));
    // The boundary "b" is fixed so that a caller can compare the complete Content-Type header.
    const auto outcome = run<BaseAPI::Bytes>(
        [&] { return client.getData(url, BaseAPI::ContentType::multipartFormData("b"), options); });
    EXPECT_TRUE(outcome.isSuccess()) << describe(outcome.error());
    const auto received = server.requests(path);
    EXPECT_EQ(received.size(), before + 1);
    // The expectations above don't end the function, and back() on an empty vector is undefined.
    // An empty request is returned if nothing arrived.
    return received.empty() ? RecordedRequest{} : received.back();
}

TEST(RequestHeadersTests, eachClientClassSendsItsLayers) {
    setUpProcess();
    FakeAPIServer server;
    takeEvents("api");
    auto unauthenticated = BaseAPI::make(testRequestMaker());
    auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    // Making the base class directly logs this assertion but still yields a working client, which
    // serves below as the unauthenticated one.
    EXPECT_EQ(events[0].message, "BaseAPI can't be instantiated directly");

    auto provider = std::make_shared<FakeTokenProvider>(kSignedIn);
    auto signedIn = TestClient::make();
    signedIn->auth = provider;
    EXPECT_TRUE(takeEvents("api").empty());

    struct Case {
        const char* name;
        BaseAPI* client;
        std::optional<Token> oneTimeToken;
        std::string authorization;  // "" when absent
        // A running total, since the signed-in rows share one provider. The third row raises it to
        // 1, and the fourth leaves it there because a one-time token is used without asking the
        // provider.
        int providerCalls;
        std::vector<std::string> assertions;
    };
    const Case cases[] = {
        {"unauthenticated", unauthenticated.get(), std::nullopt, "", 0, {}},
        {"unauthenticated, one-time token", unauthenticated.get(), kOneTime, "", 0,
         {"Received non-nil `oneTimeToken` for unauthenticated request"}},
        {"signed in", signedIn.get(), std::nullopt, "Bearer signed-in-access", 1, {}},
        {"signed in, one-time token", signedIn.get(), kOneTime, "Bearer one-time-access", 1, {}},
    };
    const auto bundleIdentifier = Bundle::main() ? Bundle::main()->bundleIdentifier() : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Content-Type is one the client sets itself and X-Caller is one it doesn't know, so the
        // two show what is replaced and what is kept.
        const auto request = sent(server, *c.client,
                                  {.headers = {{"Content-Type", "text/plain"}, {"X-Caller", "kept"}},
                                   .oneTimeToken = c.oneTimeToken});
        EXPECT_EQ(request.header("User-Agent"), userAgent());
        EXPECT_EQ(request.header("NVK-Client-Type"), "ios");
        EXPECT_EQ(request.header("NVK-Device-Id"), deviceIDHeader().second);
        EXPECT_FALSE(deviceIDHeader().second.empty());
        // The package name is sent only when the running process has a bundle with an identifier,
        // so the expectation follows the environment the test runs in.
        EXPECT_EQ(request.hasHeader("NVK-Package-Name"), bundleIdentifier.has_value());
        EXPECT_TRUE(isClientStart(request.header("X-Request-Client-Start"))) << request.header("X-Request-Client-Start");
        // The client's own header replaces the caller's.
        EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=b");
        EXPECT_EQ(request.header("X-Caller"), "kept");
        EXPECT_EQ(request.header("NVK-APP-SID"), appSessionID()());
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        // header() gives "" for a missing header, so the comparison above can't tell an absent
        // Authorization from an empty one. This line can.
        EXPECT_EQ(request.hasHeader("Authorization"), !c.authorization.empty());
        EXPECT_FALSE(request.hasHeader("X-Storefront-Country-Code"));
        EXPECT_EQ(provider->calls(), c.providerCalls);
        std::vector<std::string> assertions;
        for (const auto& event : takeEvents("api")) assertions.push_back(event.message);
        EXPECT_EQ(assertions, c.assertions);
    }

    // The code is static and applies to clients made earlier too. It is cleared afterwards,
    // because a later test would otherwise send it as well.
    BaseAPI::setStorefrontCountryCode("SE");
    EXPECT_EQ(sent(server, *unauthenticated, {}).header("X-Storefront-Country-Code"), "SE");
    BaseAPI::setStorefrontCountryCode(std::nullopt);
}

TEST(RequestHeadersTests, aTokenFailureSendsNothingAndIsRetriedByThePolicy) {
    setUpProcess();
    FakeAPIServer server;
    auto client = TestClient::make();
    // A provider without a token, so signing fails before there is anything to send.
    client->auth = std::make_shared<FakeTokenProvider>(std::nullopt);
    takeEvents("api");
    VirtualSleep sleep;
    const auto url = *URL::parse(server.url("/scripted/unsigned/a1b2c3d4-0000-4000-8000-000000000000"));
    // An answer is scripted although none should be needed: a request that slipped out would be
    // served and counted, and the check for 0 below would catch it.
    server.script("/scripted/unsigned/a1b2c3d4-0000-4000-8000-000000000000", {test::ScriptedResponse{}});
    const auto outcome = run<BaseAPI::Bytes>([&] {
        return client->getData(url, BaseAPI::ContentType::json(), {.sleep = sleep.function()});
    });
    EXPECT_EQ(describe(outcome.error()), "NSURLErrorDomain -1013");
    EXPECT_EQ(server.requests("/scripted/unsigned/a1b2c3d4-0000-4000-8000-000000000000").size(), 0u);
    // Three waits, each twice the one before, separate four attempts. Each attempt logs its own
    // warning, hence the four events.
    EXPECT_EQ(sleep.seconds(), (std::vector<double>{0.5, 1, 2}));
    const auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 4u);
    for (const auto& event : events) {
        EXPECT_EQ(event.message, "Unable to sign network request due to auth error");
        EXPECT_EQ(event.level, LogLevel::warn);
        ASSERT_TRUE(event.attributes.has_value());
        const auto path = event.attributes->find("ios.api.request_path");
        ASSERT_NE(path, event.attributes->end());
        // The identifier in the path is logged as {a}, so requests that differ only in that
        // segment are reported under one path.
        EXPECT_EQ(*path->second.stringValue(), "/scripted/unsigned/{a}");
    }
}

struct CommaDecimals final : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(RequestHeadersTests, theClientStartIsAPointDecimalWhateverTheLocale) {
    setUpProcess();
    // The locale takes ownership of the facet made with new, so nothing deletes it here. global()
    // returns the locale it replaced, which is kept for the end of the test.
    const auto previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    UErrorCode status = U_ZERO_ERROR;
    // ICU has a default locale of its own, apart from the C++ one, so both are changed and both
    // are saved.
    const icu::Locale previousICU = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("de_DE"), status);

    const auto value = defaultHeaders().at("X-Request-Client-Start");
    EXPECT_TRUE(isClientStart(value)) << value;
    struct Case {
        double seconds;
        const char* text;
    };
    // 1234567890.1239 has to be rounded to .124, not cut to .123. Zero shows that the decimals are
    // always written and the whole part is not padded.
    for (const auto& [seconds, text] : {Case{1700000000.5, "1700000000.500"}, Case{1700000000.0, "1700000000.000"},
                                        Case{1234567890.1239, "1234567890.124"}, Case{0, "0.000"}}) {
        EXPECT_EQ(requestClientStartValue(Date(std::chrono::duration<double>(seconds))), text);
    }

    // Both defaults belong to the process; left changed, they would alter number formatting in the
    // tests that follow.
    icu::Locale::setDefault(previousICU, status);
    std::locale::global(previousGlobal);
}

class FakeWorkspace final : public NSWorkspace {
public:
    explicit FakeWorkspace(std::optional<URL> handler) : handler_(std::move(handler)) {}
    std::optional<URL> urlForApplicationToOpen(const URL& url) const override {
        // Checks the question as well as the answer: the default browser is the application that
        // opens an http URL.
        EXPECT_EQ(url.scheme(), "http");
        return handler_;
    }

private:
    std::optional<URL> handler_;
};

TEST(RequestHeadersTests, theAccountLayerClaimsTheDefaultBrowserOnlyWhenBothSidesAreKnownAndEqual) {
    const auto app = URL::fileURL("/opt/norvik/Quorrel.app", true);
    const auto other = URL::fileURL("/usr/share/applications/browser.app", true);
    struct Case {
        std::optional<URL> handler;
        std::optional<URL> running;
        bool isDefault;
    };
    // Two unknown sides are equal as optionals, so a bare comparison would claim the default
    // browser for the third case. Both sides have to hold a value before they are compared.
    for (const auto& [handler, running, isDefault] :
         {Case{app, app, true}, Case{other, app, false}, Case{std::nullopt, std::nullopt, false},
          Case{app, std::nullopt, false}, Case{std::nullopt, app, false}}) {
        EXPECT_EQ(isDefaultBrowser(FakeWorkspace(handler), running), isDefault)
            << (handler ? handler->absoluteString() : "none") << " / " << (running ? running->absoluteString() : "none");
    }

    HTTPHeaders bare;
    // An account ID alone adds nothing: its header depends on the flag, the region header on a
    // region being present, and the browser header on the last argument.
    addAccountHeaders(bare, {.accountID = "acct", .shouldIncludeAccountIDHeader = false, .residencyRegion = std::nullopt},
                      false);
    EXPECT_TRUE(bare.empty());
    HTTPHeaders full;
    addAccountHeaders(full, {.accountID = "acct", .shouldIncludeAccountIDHeader = true, .residencyRegion = "eu"}, true);
    EXPECT_EQ(full, (HTTPHeaders{{"QuorREL-Account-ID", "acct"}, {"QuorREL-Residency-Region", "eu"}, {"X-NorvIK-adb", "1"}}));
}

TEST(RequestHeadersTests, onlyTheTwoOwnHostsAreInternalAndSigned) {
    setUpProcess();
    // The host names come from the configured URLs, so the cases hold for whichever environment
    // the test is built with.
    const auto chat = *chatWebRootURL().host();
    const auto mobile = *BaseAPI::backendAPIURL().host();
    struct Case {
        std::string url;
        bool internal;
    };
    // Scheme, port, path and query make no difference, but the host has to match in full. A
    // subdomain of the chat host, or its name appearing in the path, is not enough.
    for (const auto& [url, internal] :
         {Case{"https://" + chat + "/c/1", true}, Case{"http://" + mobile + ":8443/any?q=1", true},
          Case{"wss://" + mobile, true}, Case{"https://sub." + chat + "/", false},
          Case{"https://x.example/" + chat, false}, Case{"file:///" + chat, false}}) {
        EXPECT_EQ(isInternalURL(*URL::parse(url)), internal) << url;
    }
    std::string upper = chat;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (const auto shouted = URL::parse("https://" + upper + "/")) {
        // Leaves open whether parsing keeps the capitals. The expected answer is taken from the
        // parsed host, so the test holds either way.
        EXPECT_EQ(isInternalURL(*shouted), *shouted->host() == chat);
    }

    takeEvents("api");
    auto provider = std::make_shared<FakeTokenProvider>(kSignedIn);
    const URLRequest external(*URL::parse("https://x.example/p?secret=1"));
    const auto headers = blockingWait(norvIKCommonAuthenticatedHeaders(external, *provider, std::nullopt, true));
    EXPECT_EQ(headers.count("Authorization"), 0u);
    EXPECT_EQ(headers.count("Content-Type"), 0u);
    // The provider was asked although the request stays unsigned: the host decides whether a token
    // is attached, not whether it is fetched.
    EXPECT_EQ(provider->calls(), 1);
    const auto events = takeEvents("api");
    ASSERT_EQ(events.size(), 1u);
    // The logged URL ends at the path, so secret=1 from the query does not reach the log.
    EXPECT_EQ(events[0].message, "Attempted to sign a request to a non-internal URL: https://x.example/p");
    const URLRequest internalRequest(*URL::parse("https://" + chat + "/p"));
    EXPECT_EQ(blockingWait(norvIKCommonAuthenticatedHeaders(internalRequest, *provider, kOneTime, true)).at("Authorization"),
              "Bearer one-time-access");
    // Still 1 after the second request, because the one-time token stands in for the provider's.
    EXPECT_EQ(provider->calls(), 1);
}

}  // namespace request_headers_tests
}  // namespace nvk
