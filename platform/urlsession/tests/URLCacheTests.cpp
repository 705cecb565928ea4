/*
 * Checks which answers URLCache keeps, for which requests it gives them back and what it drops
 * when full, then checks a session that uses one. The direct tests pass the time in, so freshness
 * is tested without waiting. The session tests load from a local server whose body counts the
 * answers it has given, so a repeated number means the cache answered.
 */
#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/URLCache.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>

namespace nvk {
namespace url_cache_tests {

using HeaderFields = HTTPURLResponse::HeaderFields;

// This is Tue, 14 Nov 2023 22:13:20 GMT, the Date used in the Expires case below. Its Expires lies
// one minute later, which gives a lifetime of 60 seconds.
const URLCache::Clock::time_point kNow{std::chrono::seconds(1'700'000'000)};
const URL kURL = *URL::parse("https://api.example/v1/things");

// Built for the same URL as the requests from get(), so in the table only method, fields and time
// can decide a hit.
CachedURLResponse answer(int status, HeaderFields fields, std::string body = "body") {
    return {std::make_shared<const HTTPURLResponse>(kURL, status, std::move(fields)),
            std::vector<std::uint8_t>(body.begin(), body.end())};
}

// The pairs are name first, while setValue takes the value first. keyFields names the request
// fields that must also match for a stored answer to be served.
URLRequest get(std::vector<std::pair<std::string, std::string>> fields = {}, std::vector<std::string> keyFields = {}) {
    URLRequest request(kURL);
    for (auto& [name, value] : fields) request.setValue(value, name);
    request.cacheKeyHeaderFields = std::move(keyFields);
    return request;
}

// A lifetime ends at its last second: max-age=60 is served after 59 seconds and not after 60. A
// key field that is missing differs from one that is set, key field names match in any case and
// may be repeated, and a field outside the key, such as Sent-At, may differ freely.
TEST(URLCacheTests, keepsOnlyFreshCacheableAnswersToPlainGets) {
    struct Case {
        const char* name;
        CachedURLResponse stored;
        // Kept apart from askedWith so that a row can store under one credential or workspace and
        // ask with another.
        URLRequest storedFor;
        URLRequest askedWith;
        std::chrono::seconds later;
        bool served;
    };
    URLRequest post = get();
    post.httpMethod = "POST";
    const Case cases[] = {
        {"max-age, fresh", answer(200, {{"Cache-Control", "public, max-age=60"}}), get(), get(), std::chrono::seconds(59), true},
        {"max-age, stale", answer(200, {{"Cache-Control", "max-age=60"}}), get(), get(), std::chrono::seconds(60), false},
        {"Expires after Date", answer(200, {{"Date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"Expires", "Tue, 14 Nov 2023 22:14:20 GMT"}}),
         get(), get(), std::chrono::seconds(30), true},
        {"no lifetime", answer(200, {}), get(), get(), std::chrono::seconds(0), false},
        {"no-store", answer(200, {{"Cache-Control", "no-store, max-age=60"}}), get(), get(), std::chrono::seconds(0), false},
        {"not a 200", answer(404, {{"Cache-Control", "max-age=60"}}), get(), get(), std::chrono::seconds(0), false},
        {"varies", answer(200, {{"Cache-Control", "max-age=60"}, {"Vary", "Cookie"}}), get(), get(), std::chrono::seconds(0), false},
        {"varies by encoding", answer(200, {{"Cache-Control", "max-age=60"}, {"Vary", "Accept-Encoding"}}), get(), get(),
         std::chrono::seconds(0), true},
        {"a POST", answer(200, {{"Cache-Control", "max-age=60"}}), post, post, std::chrono::seconds(0), false},
        {"asked with no-cache", answer(200, {{"Cache-Control", "max-age=60"}}), get(), get({{"Cache-Control", "no-cache"}}),
         std::chrono::seconds(0), false},
        {"another credential", answer(200, {{"Cache-Control", "max-age=60"}}), get({{"Authorization", "Bearer a"}}),
         get({{"Authorization", "Bearer b"}}), std::chrono::seconds(0), false},
        {"the same credential", answer(200, {{"Cache-Control", "max-age=60"}}), get({{"Authorization", "Bearer a"}}),
         get({{"Authorization", "Bearer a"}}), std::chrono::seconds(0), true},
        {"another workspace", answer(200, {{"Cache-Control", "private, max-age=60"}}),
         get({{"Workspace", "1"}}, {"Workspace"}), get({{"Workspace", "2"}}, {"Workspace"}), std::chrono::seconds(0), false},
        {"no workspace", answer(200, {{"Cache-Control", "private, max-age=60"}}),
         get({{"Workspace", "1"}}, {"Workspace"}), get({}, {"Workspace"}), std::chrono::seconds(0), false},
        {"the same workspace, named in another case", answer(200, {{"Cache-Control", "max-age=60"}}),
         get({{"Workspace", "1"}, {"Sent-At", "1"}}, {"Workspace", "workspace"}),
         get({{"workspace", "1"}, {"Sent-At", "2"}}, {"WORKSPACE"}), std::chrono::seconds(0), true},
        {"a malformed max-age", answer(200, {{"Cache-Control", "max-age=6x"}}), get(), get(), std::chrono::seconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each row, so an answer stored by an earlier one can't produce a hit. The
        // second argument is the disk capacity, 0 here.
        URLCache cache(1 << 20, 0);
        cache.storeCachedResponse(c.stored, c.storedFor, kNow);
        const auto hit = cache.cachedResponse(c.askedWith, kNow + c.later);
        // Looks only at the outcome: a miss may come from an answer that was not stored or from
        // one that was not served.
        EXPECT_EQ(hit.has_value(), c.served);
        if (hit) {
            EXPECT_EQ(hit->data, c.stored.data);
        }
    }
}

TEST(URLCacheTests, evictsTheLeastRecentlyUsedBeyondItsCapacity) {
    // The capacity is 40000 bytes. Thirty bodies of 1500 come to 45000 before any overhead, so at
    // most 26 can stay and some must be evicted.
    URLCache cache(20 * 2000, 0);
    EXPECT_EQ(cache.diskCapacity(), 0u);
    const auto fresh = answer(200, {{"Cache-Control", "max-age=60"}}, std::string(1500, 'x'));
    std::vector<URLRequest> requests;
    for (int i = 0; i < 30; ++i) {
        requests.emplace_back(*URL::parse("https://api.example/v1/things/" + std::to_string(i)));
        cache.storeCachedResponse(fresh, requests.back(), kNow);
        // The first stays in use, so it is never the least recent.
        EXPECT_TRUE(cache.cachedResponse(requests.front(), kNow));
    }
    EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());
    EXPECT_TRUE(cache.cachedResponse(requests.back(), kNow));
    // The second request was stored early and not asked for since, which makes it the least
    // recently used once the first is kept in use.
    EXPECT_FALSE(cache.cachedResponse(requests[1], kNow));
    cache.removeAllCachedResponses();
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
    EXPECT_FALSE(cache.cachedResponse(requests.front(), kNow));
}

// The count shows what reached the server: the first /cached/0 gives "2", so the repeated
// /cached/60 before it was not loaded.
TEST(URLCacheTests, aSessionWithACacheAnswersAFreshGetWithoutLoading) {
    test::TestHTTPSServer server;
    URLSessionConfiguration configuration;
    // Lets the session accept the local server's test certificate.
    configuration.extraCertificateAuthorityFile = test::TestHTTPSServer::authorityFile();
    configuration.urlCache = std::make_shared<URLCache>(1 << 20, 0);
    const auto session = URLSession::make(configuration);
    const auto body = [&](const std::string& path) {
        auto result = blockingWait(session->data(URLRequest(*URL::parse(server.url(path)))));
        return std::string(result.data.begin(), result.data.end());
    };
    EXPECT_EQ(body("/cached/60"), "1");
    EXPECT_EQ(body("/cached/60"), "1");  // from the cache
    EXPECT_EQ(body("/cached/0"), "2");   // no lifetime: loaded each time
    EXPECT_EQ(body("/cached/0"), "3");
}

// The session's stored cookies are part of the key, as a Cookie field the
// request sets itself is: an answer loaded with one person's cookies is
// never served to another's.
TEST(URLCacheTests, anAnswerIsKeptForTheStoredCookiesItWasLoadedWith) {
    test::TestHTTPSServer server;
    URLSessionConfiguration configuration;
    configuration.extraCertificateAuthorityFile = test::TestHTTPSServer::authorityFile();
    configuration.urlCache = std::make_shared<URLCache>(1 << 20, 0);
    configuration.httpCookieStorage = std::make_shared<HTTPCookieStorage>();
    const auto session = URLSession::make(configuration);
    const URL url = *URL::parse(server.url("/cached/60"));
    // Sets the cookie through the storage object shared with the configuration, after the session
    // was made, so the session has to look at the stored cookies for each request. Each call
    // replaces the value of the one cookie named session.
    const auto bodyWithCookie = [&](const std::string& cookie) {
        configuration.httpCookieStorage->setCookies({cookie}, url, std::chrono::system_clock::now());
        auto result = blockingWait(session->data(URLRequest(url)));
        return std::string(result.data.begin(), result.data.end());
    };
    EXPECT_EQ(bodyWithCookie("session=alice"), "1");
    EXPECT_EQ(bodyWithCookie("session=alice"), "1");  // from the cache
    EXPECT_EQ(bodyWithCookie("session=bob"), "2");
    // Going back to the first cookie finds the first answer again, so the second was stored beside
    // it and did not overwrite it.
    EXPECT_EQ(bodyWithCookie("session=alice"), "1");
}

}  // namespace url_cache_tests
}  // namespace nvk
