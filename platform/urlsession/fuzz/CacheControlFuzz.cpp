// Fuzz target for the response cache's reading of a server's caching fields
// (Cache-Control, Expires, Date, Vary: outside input). The input is split
// at newlines into those four values. Besides memory safety it checks the
// cache's promises: an answer is served only when it may be kept, with the
// body stored, and never once its lifetime has passed.

#include "nvk/URLCache.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace cache_control_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace cache_control_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cache_control_fuzz;
    if (size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const char* const names[] = {"Cache-Control", "Expires", "Date", "Vary"};
    nvk::HTTPURLResponse::HeaderFields fields;
    std::size_t start = 0;
    for (const char* name : names) {
        if (start > input.size()) break;
        const auto end = std::min(input.find('\n', start), input.size());
        if (end > start) fields.emplace_back(name, std::string(input.substr(start, end - start)));
        start = end + 1;
    }
    const auto url = *nvk::URL::parse("https://api.example/v1/things");
    const auto response = std::make_shared<const nvk::HTTPURLResponse>(url, 200, fields);
    const nvk::URLRequest request(url);
    const nvk::URLCache::Clock::time_point now{std::chrono::seconds(1'700'000'000)};

    nvk::URLCache cache(1 << 20, 0);
    const bool mayStore = cache.mayStore(*response, request);
    cache.storeCachedResponse({response, {1, 2, 3}}, request, now);
    const auto hit = cache.cachedResponse(request, now);
    require(!hit || mayStore);
    if (hit) {
        require(hit->data == std::vector<std::uint8_t>({1, 2, 3}));
        const auto lifetime = nvk::URLCache::freshnessLifetime(*response);
        require(lifetime && lifetime->count() > 0);
        require(!cache.cachedResponse(request, now + *lifetime));
    }
    return 0;
}
