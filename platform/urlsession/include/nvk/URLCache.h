#pragma once
// An in-memory response cache for a session's awaitable data loads.
//
// What is kept: the answer to a GET without a body of its own that is a 200
// with an explicit freshness lifetime (Cache-Control max-age, else Expires
// after Date) and no "no-store" on either side; an answer with a Vary field
// other than Accept-Encoding is not kept. What is served: a kept answer
// while it is fresh, unless the request says "no-cache" or "no-store"; a
// stale one is dropped, never revalidated. Answers are keyed by the URL,
// the request's Authorization and Cookie values and the values of the
// fields it names in cacheKeyHeaderFields (the account or workspace it is
// made for), so one credential or workspace never reads another's answer. Entries beyond
// the memory capacity are evicted
// least recently used first; nothing is written to disk. Any thread.

#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nvk {

struct CachedURLResponse {
    std::shared_ptr<const URLResponse> response;
    std::vector<std::uint8_t> data;
};

class URLCache {
public:
    using Clock = std::chrono::system_clock;

    URLCache(std::size_t memoryCapacity, std::size_t diskCapacity);

    std::size_t memoryCapacity() const noexcept { return memoryCapacity_; }
    // Always 0: entries live in memory only.
    std::size_t diskCapacity() const noexcept { return 0; }
    std::size_t currentMemoryUsage() const;

    // Whether an answer to request may be kept (see above).
    bool mayStore(const URLResponse& response, const URLRequest& request) const;
    // Keeps the answer when it may be kept and fits.
    void storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request,
                             Clock::time_point now = Clock::now());
    // A fresh kept answer for request, if any.
    std::optional<CachedURLResponse> cachedResponse(const URLRequest& request,
                                                    Clock::time_point now = Clock::now()) const;
    void removeAllCachedResponses();

    // The freshness lifetime an answer declares, if any, at most a year.
    static std::optional<std::chrono::seconds> freshnessLifetime(const HTTPURLResponse& response);

private:
    struct Entry {
        std::string key;
        CachedURLResponse cached;
        Clock::time_point expires;
        std::size_t cost;
    };
    void evictTo(std::size_t capacity);

    const std::size_t memoryCapacity_;
    mutable std::mutex mutex_;
    // Most recently used first.
    mutable std::list<Entry> entries_;
    mutable std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    mutable std::size_t usage_ = 0;
};

}  // namespace nvk
