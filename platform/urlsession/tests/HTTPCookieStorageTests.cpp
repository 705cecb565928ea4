/*
 * Covers cookies from the header field to the wire. Fields are first parsed against the URL they
 * came from, then kept in a store that picks, orders, replaces, expires and limits them, and at
 * last a session uses such a store against a loopback HTTPS server. The parsing and store tests
 * pass the time in explicitly, so expiry is checked without waiting.
 */
#include "LoopbackHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace nvk {
namespace http_cookie_storage_tests {

using namespace std::chrono_literals;

// A fixed present, later than the 2015 Expires date used below, so that date counts as past
// whatever the machine's clock says.
const Date kNow{std::chrono::seconds(1'700'000'000)};

// Dereferences the parse result unchecked, so the text must be a valid URL.
URL url(const char* text) { return *URL::parse(text); }

TEST(HTTPCookieStorageTests, parsingFollowsTheSetCookieAlgorithm) {
    // The defaults let rejected rows stop after kept, as their other fields are not compared.
    struct Case {
        const char* field;
        const char* from;
        bool kept;
        const char* domain = "";
        const char* path = "";
        bool hostOnly = true;
    };
    // Without a usable Path the directory of the request path applies: /v1/items/3 gives
    // /v1/items, and /p/q gives /p even when Path=relative is present. A Domain equal to a public
    // suffix is refused, except from that very host, where the cookie is kept as host-only.
    const Case cases[] = {
        {"a=1", "https://api.example.com/v1/items/3", true, "api.example.com", "/v1/items"},
        {" a = 1 ; Path=/x ; Domain=.Example.COM", "https://api.example.com/", true, "example.com", "/x", false},
        {"a=1; Domain=other.com", "https://api.example.com/", false},
        {"a=1; Domain=com", "https://example.com/", false},  // a single label above the host
        {"a=1; Domain=0.1", "https://127.0.0.1/", false},
        // Public suffixes, of the registries and of private sites.
        {"a=1; Domain=co.uk", "https://www.shop.co.uk/", false},
        {"a=1; Domain=shop.co.uk", "https://www.shop.co.uk/", true, "shop.co.uk", "/", false},
        {"a=1; Domain=github.io", "https://someone.github.io/", false},
        {"a=1; Domain=someone.github.io", "https://someone.github.io/", true, "someone.github.io", "/", false},
        {"a=1; Domain=github.io", "https://github.io/", true, "github.io", "/"},
        {"a=1; Path=relative", "https://h.example/p/q", true, "h.example", "/p"},
        {"novalue", "https://h.example/", false},
        {"=1", "https://h.example/", false},
        {"a=1\x01", "https://h.example/", false},
        {"a=1; Secure", "http://h.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto cookie = HTTPCookie::parseSetCookie(c.field, url(c.from), kNow);
        // Stops the whole test on a mismatch; after it, an empty result can only be an expected
        // rejection, which has no fields to compare.
        ASSERT_EQ(cookie.has_value(), c.kept);
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->path, c.path);
        EXPECT_EQ(cookie->isHostOnly, c.hostOnly);
    }
    // Name and value together are 4097 bytes here, which is too long to be kept.
    EXPECT_FALSE(HTTPCookie::parseSetCookie("a=" + std::string(4096, 'x'), url("https://h.example/"), kNow));

    const auto expiring = HTTPCookie::parseSetCookie("a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60",
                                                     url("https://h.example/"), kNow);
    ASSERT_TRUE(expiring && expiring->expiresDate);
    EXPECT_EQ(*expiring->expiresDate, kNow + 60s);  // Max-Age wins
    const auto dated = HTTPCookie::parseSetCookie("a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", url("https://h.example/"), kNow);
    EXPECT_TRUE(dated->isExpired(kNow));
}

TEST(HTTPCookieStorageTests, theStoreSendsWhatMatchesLongestPathFirst) {
    HTTPCookieStorage storage;
    // The response comes from api.example.com, so only wide, which names a Domain, may go to
    // sibling hosts. Gone is expired on arrival and never shows up.
    storage.setCookies({"root=1; Path=/", "deep=2; Path=/v1/items", "wide=3; Domain=example.com; Path=/", "safe=4; Secure; Path=/",
                        "gone=5; Max-Age=0"},
                       url("https://api.example.com/v1/items/7"), kNow);
    // Deep leads with the longest path; the other three share the path / and keep the order in
    // which they were set.
    EXPECT_EQ(HTTPCookieStorage::cookieHeader(storage.cookies(url("https://api.example.com/v1/items/9"), kNow)),
              "deep=2; root=1; wide=3; safe=4");
    // Safe is withheld from plain http, and deep does not match because /v1/itemsX merely starts
    // with the same letters: a path must match up to a slash.
    EXPECT_EQ(HTTPCookieStorage::cookieHeader(storage.cookies(url("http://api.example.com/v1/itemsX"), kNow)),
              "root=1; wide=3");
    EXPECT_EQ(HTTPCookieStorage::cookieHeader(storage.cookies(url("https://www.example.com/"), kNow)), "wide=3");
    EXPECT_FALSE(HTTPCookieStorage::cookieHeader(storage.cookies(url("https://example.org/"), kNow)));

    // Replacing keeps one; an expired replacement removes it; time expires.
    storage.setCookies({"root=9; Path=/; Max-Age=10"}, url("https://api.example.com/"), kNow);
    // Root keeps its place before wide although its value was set again later. Deep is absent
    // because its path does not cover /.
    EXPECT_EQ(HTTPCookieStorage::cookieHeader(storage.cookies(url("https://api.example.com/"), kNow)), "root=9; wide=3; safe=4");
    EXPECT_EQ(HTTPCookieStorage::cookieHeader(storage.cookies(url("https://api.example.com/"), kNow + 11s)), "wide=3; safe=4");
    storage.setCookies({"wide=3; Domain=example.com; Path=/; Max-Age=0"}, url("https://api.example.com/"), kNow);
    // With wide removed, root, deep and safe are left; root has expired only for the later time
    // asked about above.
    EXPECT_EQ(storage.allCookies().size(), 3u);

    // The creation times are a second apart, which makes the order of eviction definite. Of n0 to
    // n59 the first ten are dropped, leaving 50.
    for (int i = 0; i < 60; ++i) {
        const auto made = kNow + std::chrono::seconds(i);
        storage.setCookie(*HTTPCookie::parseSetCookie("n" + std::to_string(i) + "=1", url("https://many.example/"), made),
                          kNow);
    }
    const auto many = storage.cookies(url("https://many.example/"), kNow);
    EXPECT_EQ(many.size(), HTTPCookieStorage::kMaximumPerDomain);
    EXPECT_EQ(many.front().name, "n10");  // the oldest ten went
}

TEST(HTTPCookieStorageTests, aSessionWithAStoreSendsBackWhatItWasGiven) {
    test::LoopbackHTTPSServer server([](httplib::Server& routes) {
        routes.Get("/set", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=abc; Path=/; HttpOnly");
            response.set_redirect("/read");
        });
        // Echoes the Cookie header as the body, so the client can read exactly what it sent.
        routes.Get("/read", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
    });
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // The loopback certificate is signed by the build's own authority, which the session has to be
    // told about.
    configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::authorityFile();
    configuration.httpCookieStorage = std::make_shared<HTTPCookieStorage>();
    auto session = URLSession::make(configuration);
    // Set on the redirect hop, sent on the second request.
    blockingWait(session->data(URLRequest(*URL::parse(server.url("/set")))));
    // A separate request, so the cookie must have come from the store and not from the redirect's
    // state.
    auto [body, response] = blockingWait(session->data(URLRequest(*URL::parse(server.url("/read")))));
    EXPECT_EQ(std::string(body.begin(), body.end()), "session=abc");

    // A Cookie header set on the request replaces the stored cookies: the echo is mine=1 alone,
    // without session=abc.
    URLRequest own(*URL::parse(server.url("/read")));
    own.setValue("mine=1", "Cookie");
    auto [ownBody, ownResponse] = blockingWait(session->data(own));
    EXPECT_EQ(std::string(ownBody.begin(), ownBody.end()), "mine=1");
}

}  // namespace http_cookie_storage_tests
}  // namespace nvk
