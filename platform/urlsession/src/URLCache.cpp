#include "nvk/URLCache.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace nvk {

namespace {

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The comma-separated directives of a Cache-Control value, lower case,
// without white space around them.
std::vector<std::string> directives(const std::optional<std::string>& value) {
    std::vector<std::string> result;
    if (!value) return result;
    std::size_t start = 0;
    while (start <= value->size()) {
        const auto end = std::min(value->find(',', start), value->size());
        auto piece = value->substr(start, end - start);
        const auto first = piece.find_first_not_of(" \t");
        const auto last = piece.find_last_not_of(" \t");
        if (first != std::string::npos) result.push_back(lowercased(piece.substr(first, last - first + 1)));
        start = end + 1;
    }
    return result;
}

bool has(const std::vector<std::string>& list, std::string_view directive) {
    return std::find(list.begin(), list.end(), directive) != list.end();
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), the only form servers
// must send.
std::optional<URLCache::Clock::time_point> httpDate(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::tm tm{};
    const char* end = ::strptime(value->c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    // Within the clock's range (about 1678 to 2262) with room to spare.
    if (tm.tm_year < 70 || tm.tm_year > 200) return std::nullopt;
    return URLCache::Clock::from_time_t(::timegm(&tm));
}

// Appends a piece so that no two lists of pieces give the same key: its
// length first, and an absent value apart from an empty one.
void appendKeyPiece(std::string& key, const std::optional<std::string>& piece) {
    if (!piece) {
        key += "-;";
        return;
    }
    key += std::to_string(piece->size());
    key += ':';
    key += *piece;
}

// Only a GET without a body of its own is answered from the cache. The key
// holds the credentials and every identity field the request names, by
// name without letter case, each name once.
std::optional<std::string> keyFor(const URLRequest& request) {
    if (request.httpMethod != "GET" || (request.httpBody && !request.httpBody->empty())) return std::nullopt;
    std::vector<std::string> fields{"authorization", "cookie"};
    for (const auto& name : request.cacheKeyHeaderFields) fields.push_back(lowercased(name));
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    std::string key;
    appendKeyPiece(key, request.url.absoluteString());
    for (const auto& field : fields) {
        appendKeyPiece(key, field);
        appendKeyPiece(key, request.value(field));
    }
    return key;
}

bool requestForbidsCache(const URLRequest& request) {
    const auto list = directives(request.value("Cache-Control"));
    return has(list, "no-cache") || has(list, "no-store") || request.value("Pragma") == "no-cache";
}

}  // namespace

URLCache::URLCache(std::size_t memoryCapacity, std::size_t) : memoryCapacity_(memoryCapacity) {}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

std::optional<std::chrono::seconds> URLCache::freshnessLifetime(const HTTPURLResponse& response) {
    // A year at most: a server's dates are outside input, and a far date
    // would overflow the clock's arithmetic.
    constexpr std::chrono::seconds kLongest{365 * 24 * 60 * 60};
    for (const auto& directive : directives(response.value("Cache-Control"))) {
        if (directive.rfind("max-age=", 0) != 0) continue;
        const auto digits = directive.substr(8);
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
            return std::nullopt;
        }
        return std::min(std::chrono::seconds(std::stol(digits)), kLongest);
    }
    const auto expires = httpDate(response.value("Expires"));
    const auto date = httpDate(response.value("Date"));
    if (!expires || !date || *expires <= *date) return std::nullopt;
    return std::min(std::chrono::duration_cast<std::chrono::seconds>(*expires - *date), kLongest);
}

bool URLCache::mayStore(const URLResponse& response, const URLRequest& request) const {
    // The answer's own fields first: most say nothing of keeping them.
    const auto* http = response.asHTTP();
    if (!http || http->statusCode() != 200) return false;
    const auto list = directives(http->value("Cache-Control"));
    if (has(list, "no-store") || has(list, "no-cache")) return false;
    if (const auto vary = http->value("Vary"); vary && lowercased(*vary) != "accept-encoding") return false;
    const auto lifetime = freshnessLifetime(*http);
    if (!lifetime || *lifetime <= std::chrono::seconds::zero()) return false;
    return keyFor(request) && !requestForbidsCache(request);
}

void URLCache::storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request, Clock::time_point now) {
    if (!cached.response || !mayStore(*cached.response, request)) return;
    const auto key = keyFor(request);
    const auto lifetime = freshnessLifetime(*cached.response->asHTTP());
    const std::size_t cost = cached.data.size() + key->size() + 256;
    // A single answer may take at most a twentieth of the cache.
    if (cost > memoryCapacity_ / 20) return;

    std::lock_guard lock(mutex_);
    if (auto it = index_.find(*key); it != index_.end()) {
        usage_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    entries_.push_front({*key, cached, now + *lifetime, cost});
    index_.emplace(*key, entries_.begin());
    usage_ += cost;
    evictTo(memoryCapacity_);
}

std::optional<CachedURLResponse> URLCache::cachedResponse(const URLRequest& request, Clock::time_point now) const {
    {
        // Most sessions' answers are never kept: no key to build then.
        std::lock_guard lock(mutex_);
        if (index_.empty()) return std::nullopt;
    }
    const auto key = keyFor(request);
    if (!key || requestForbidsCache(request)) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = index_.find(*key);
    if (it == index_.end()) return std::nullopt;
    if (now >= it->second->expires) {
        usage_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
        return std::nullopt;
    }
    entries_.splice(entries_.begin(), entries_, it->second);
    return entries_.front().cached;
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    usage_ = 0;
}

void URLCache::evictTo(std::size_t capacity) {
    while (usage_ > capacity && !entries_.empty()) {
        usage_ -= entries_.back().cost;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

}  // namespace nvk
