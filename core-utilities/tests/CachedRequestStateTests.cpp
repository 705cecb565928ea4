/*
 * Checks how a cached response and a request state combine into one value: the request's own value
 * wins once it has one, and the cache fills in until then. The tests move the request state
 * through loading, success and failure directly, then read the combined result. Equality depends
 * on the identifiers of the held references as well as on their contents, which is why many checks
 * compare references and not just text. The paged variant is tested for the same rules and for its
 * conversion to the plain form.
 */
#include "nvk/CachedRequestState.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace nvk {
namespace cached_request_state_tests {

using Cached = CachedRequestState<std::string>;
using Page = DefaultPagedRequestResponse<int, int>;
using CachedPaged = CachedPagedRequestState<Page>;

ErrorPtr makeFailure() { return std::make_shared<const Error>("Test", 1, "x"); }

TEST(CachedRequestState, ValueComesFromTheRequestStateOnceItHasOne) {
    Cached state(std::string("cached"), RequestState<std::string>());
    EXPECT_EQ(state.value(), "cached");
    EXPECT_FALSE(state.hasRequestValue());

    state.requestState.startLoading();
    EXPECT_EQ(state.value(), "cached");  // during the first load
    state.requestState.succeed("fresh");
    EXPECT_EQ(state.value(), "fresh");
    EXPECT_TRUE(state.hasRequestValue());

    state.requestState.startLoading();
    state.requestState.fail(makeFailure());
    EXPECT_EQ(state.value(), "fresh");  // the failed reload keeps the loaded value

    // With no earlier success there is no loaded value to keep, so the failure falls back to the
    // cache. With neither a cache nor a request value, the result is empty.
    Cached firstFailure(std::string("cached"), RequestState<std::string>::failed(makeFailure()));
    EXPECT_EQ(firstFailure.value(), "cached");
    EXPECT_EQ(Cached().value(), std::nullopt);
}

TEST(CachedRequestState, ResolvedRequestState) {
    const Cached onlyCache(std::string("c"), RequestState<std::string>::loadingFirst());
    // The request is still in its first load, yet the resolved state presents the cached response
    // as an idle success.
    const auto resolved = onlyCache.resolvedRequestState();
    ASSERT_NE(resolved.idleCase(), nullptr);
    ASSERT_NE(resolved.idleCase()->success(), nullptr);
    EXPECT_EQ(resolved.idleCase()->success()->value, *onlyCache._cachedResponse);
    EXPECT_EQ(onlyCache.valueReference(), onlyCache._cachedResponse);

    // Without a cache, the resolved state is the request state itself, still reloading and with
    // the same reference.
    const Cached noCache(std::nullopt, RequestState<std::string>::reloadingValue("v"));
    EXPECT_EQ(noCache.resolvedRequestState(), noCache.requestState);
    EXPECT_EQ(noCache.value(), noCache.requestState.value());
    EXPECT_EQ(noCache.valueReference(), noCache.requestState.valueReference());
}

TEST(CachedRequestState, ConstructorsAndIdentity) {
    const Cached withValue = Cached::withValue("v");
    EXPECT_TRUE(withValue.hasRequestValue());
    // The cache and the request state each get their own reference, so the identifiers differ
    // although both come from one value.
    EXPECT_NE(withValue.requestState.valueReference()->id(), withValue._cachedResponse->id());
    EXPECT_EQ(Cached(), Cached());

    Cached a(std::string("c"), {});
    // Copying keeps the reference identifiers, so the copy compares equal and hashes alike.
    Cached b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Cached>{}(a), std::hash<Cached>{}(b));
    // A new reference to the same text gets a new identifier, which is enough to make the two
    // states unequal.
    b._cachedResponse = Reference<std::string>("c");
    EXPECT_NE(a, b);  // only the cached identifier differs

    // A page given alone goes into the cache only, and the request state stays initial.
    const CachedPaged paged(Page{{1}, 2, std::nullopt});
    EXPECT_FALSE(paged.hasRequestValue());
    EXPECT_EQ(paged.value()->items, std::vector<int>{1});
    EXPECT_EQ(paged.cachedResponse()->next, 2);
    EXPECT_TRUE(paged.requestState.isInitial());
}

TEST(CachedRequestState, MapRunsOnTheCacheAndTheRequestState) {
    Cached state(std::string("c"), RequestState<std::string>::succeeded("v"));
    int calls = 0;
    // Passing true keeps the reference identifiers although the contents change: "c" becomes 1 +
    // 10 = 11 under the same identifier. Passing false gives new identifiers, even when the
    // function returns its input unchanged.
    const auto mapped = state.map(true, [&](const std::string& s) {
        ++calls;
        return s.size() + 10;
    });
    // One call is for the cached response and one for the request's value.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mapped._cachedResponse->id(), state._cachedResponse->id());
    EXPECT_EQ(mapped._cachedResponse->value(), 11u);
    EXPECT_EQ(mapped.requestState.value(), 11u);
    EXPECT_NE(state.map(false, [](const std::string& s) { return s; })._cachedResponse, state._cachedResponse);

    // Only the cache holds a value here, so the exception shows that the function runs on it and
    // that its error reaches the caller.
    const Cached cacheOnly(std::string("c"), {});
    EXPECT_THROW(cacheOnly.map(true, [](const std::string&) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
}

TEST(CachedRequestState, MapInPlaceRenewsBothReferences) {
    Cached state(std::string("c"), RequestState<std::string>::succeeded("v"));
    // The copy holds on to the original reference, so the renewed one can be compared with it.
    const Cached before = state;
    state.mapInPlace([](std::string& s) { s += "!"; });
    EXPECT_EQ(state._cachedResponse->value(), "c!");
    EXPECT_NE(state._cachedResponse, before._cachedResponse);
    EXPECT_EQ(state.requestState.value(), "v!");
}

TEST(CachedPagedRequestState, CacheAndConversion) {
    CachedPaged state;
    EXPECT_EQ(state.cachedResponse(), std::nullopt);
    state.cache(Page{{5}, std::nullopt, std::nullopt});
    const auto firstCache = state._cachedResponse;
    state.cache(Page{{6}, std::nullopt, std::nullopt});
    EXPECT_NE(state._cachedResponse, firstCache);
    // Loading a next page has no counterpart in the plain request state, so it converts to
    // reloading, with the page's reference kept.
    state.requestState = PagedRequestState<Page>::loadingNextPage(Page{{1}, 9, std::nullopt});

    const CachedRequestState<Page> plain = state.cachedRequestState();
    EXPECT_EQ(plain._cachedResponse, state._cachedResponse);
    EXPECT_TRUE(plain.requestState.isReloading());
    EXPECT_EQ(plain.requestState.valueReference(), state.requestState.valueReference());
    EXPECT_EQ(state.value()->items, std::vector<int>{1});

    const auto mapped = state.map(true, [](const Page& p) { return p; });
    // Equality holds only because the identifiers were kept and the function returned each page
    // unchanged.
    EXPECT_EQ(mapped, state);
    std::unordered_set<CachedPaged> set{state, state};
    EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace nvk
