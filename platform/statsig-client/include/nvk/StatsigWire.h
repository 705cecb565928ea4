#pragma once
// The client's reading of what comes from outside: the initialize answer
// of the service and the stored cache. Both are untrusted: anything that
// is not the expected shape is skipped or refused, never trusted.
//
// Names travel hashed: the base64 text of the SHA-256 of the name.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvk {

std::string statsigHashedName(std::string_view name);

struct StatsigGateEntry {
    bool value = false;
    std::string ruleID;
};

struct StatsigConfigEntry {
    // Always an object.
    std::shared_ptr<const nlohmann::json> value;
    std::string ruleID;
    std::optional<std::string> groupName;
    bool isExperimentActive = false;
    bool isUserInExperiment = false;
};

struct StatsigLayerEntry {
    std::shared_ptr<const nlohmann::json> value;
    std::string ruleID;
    std::optional<std::string> allocatedExperimentName;
    std::vector<std::string> explicitParameters;
};

// The integer member `key` of an object (a time in milliseconds since 1970),
// read by the JSON layer's one integer rule (nvk/JSONInteger.h): none when
// absent, not a number, fractional or beyond 64 signed bits, never wrapped.
std::optional<std::int64_t> statsigInteger(const nlohmann::json& object, std::string_view key);

// One user's values, keyed by hashed name.
struct StatsigValueSet {
    std::unordered_map<std::string, StatsigGateEntry> gates;
    std::unordered_map<std::string, StatsigConfigEntry> configs;
    std::unordered_map<std::string, StatsigLayerEntry> layers;
    // Milliseconds since 1970 of the evaluation.
    std::int64_t time = 0;
    // The entry as received, kept to be stored in the cache.
    std::shared_ptr<const nlohmann::json> raw;
};

// The values of an initialize answer or of one cache entry. None when the
// text is not JSON or not an object; entries of another shape are skipped.
// keepRaw: keep the entry as received (to store it in the cache).
std::optional<StatsigValueSet> parseStatsigValues(std::string_view text, bool keepRaw = true);
// Takes the tree apart (moves its values out).
std::optional<StatsigValueSet> parseStatsigValues(nlohmann::json&& object, bool keepRaw);

// The stored cache: one entry per cache key. None when the bytes are not a
// JSON object; entries that are not objects are skipped.
std::optional<std::unordered_map<std::string, StatsigValueSet>> parseStatsigCache(std::span<const std::uint8_t> bytes);
// The one entry of a cache key, none when absent or unreadable.
std::optional<StatsigValueSet> parseStatsigCacheEntry(std::span<const std::uint8_t> bytes, std::string_view cacheKey);

}  // namespace nvk
