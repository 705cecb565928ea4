/*
 * Turns JSON text from the wire or the cache into value sets of gates, configs and layers, and
 * hashes names. Text first passes a nesting check, then the parser, and must be an object at the
 * top. The value set is then built by moving parts out of the parsed tree, so that tree is used
 * up. Malformed entries are skipped one by one, while text that cannot be parsed gives no result
 * at all.
 */
#include "nvk/StatsigWire.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONInteger.h"

#include "nvk/JSON.h"
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

namespace nvk {

namespace {

// nlohmann's parser keeps its own stack, but destroying and walking a tree
// recurses: refuse nesting deeper than this before parsing.
constexpr std::size_t kMaximumDepth = 256;

// Counts open brackets in one pass without recursion. It does not check that brackets match or
// that the text is valid JSON, which is left to the parser.
bool nestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Depth 256 passes and the 257th open bracket is refused.
            if (++depth > kMaximumDepth) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
    if (!nestingWithinLimit(text)) return std::nullopt;
    nlohmann::json json;
    try {
        json = JSONDecoder::parse(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    return json;
}

std::string stringOr(const nlohmann::json& object, const char* key, std::string fallback = {}) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

bool boolOr(const nlohmann::json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) return it->get<bool>();
    return fallback;
}

// Returns a mutable pointer into the tree so that callers can move the member out instead of
// copying it.
nlohmann::json* objectMember(nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_object()) return &*it;
    return nullptr;
}

}  // namespace

// The result is the padded Base64 text of the SHA-256 digest of the name's bytes, always 44
// characters long.
std::string statsigHashedName(std::string_view name) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest.data());
    // Base64 writes 4 characters for each 3 bytes begun: 32 bytes give 4 * 11 = 44, plus one for
    // the terminating zero that EVP_EncodeBlock writes but leaves out of its returned length.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> text{};
    const int length = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
}

// Fails only when the input is no object. A missing section leaves its map empty, so an empty
// object gives an empty set with time 0. With keepRaw false, raw is left as it was
// default-constructed.
std::optional<StatsigValueSet> parseStatsigValues(nlohmann::json&& object, bool keepRaw) {
    if (!object.is_object()) return std::nullopt;
    StatsigValueSet values;
    // The copy must be made before the sections below are read, because they move the config and
    // layer values out of the object.
    if (keepRaw) values.raw = std::make_shared<const nlohmann::json>(object);
    if (auto* gates = objectMember(object, "feature_gates")) {
        values.gates.reserve(gates->size());
        for (auto& [name, entry] : gates->items()) {
            if (!entry.is_object()) continue;
            const auto value = entry.find("value");
            // A gate without a boolean value is dropped rather than stored as false, so a lookup
            // can tell it is absent.
            if (value == entry.end() || !value->is_boolean()) continue;
            values.gates.insert_or_assign(name, StatsigGateEntry{value->get<bool>(), stringOr(entry, "rule_id")});
        }
    }
    if (auto* configs = objectMember(object, "dynamic_configs")) {
        values.configs.reserve(configs->size());
        for (auto& [name, entry] : configs->items()) {
            if (!entry.is_object()) continue;
            auto* value = objectMember(entry, "value");
            if (!value) continue;
            // Only the "value" member is moved out; its siblings in the entry stay intact and can
            // still be read for the remaining fields.
            values.configs.insert_or_assign(
                name, StatsigConfigEntry{std::make_shared<const nlohmann::json>(std::move(*value)),
                                         stringOr(entry, "rule_id"), optionalString(entry, "group_name"),
                                         boolOr(entry, "is_experiment_active", false),
                                         boolOr(entry, "is_user_in_experiment", false)});
        }
    }
    if (auto* layers = objectMember(object, "layer_configs")) {
        values.layers.reserve(layers->size());
        for (auto& [name, entry] : layers->items()) {
            if (!entry.is_object()) continue;
            auto* value = objectMember(entry, "value");
            if (!value) continue;
            StatsigLayerEntry layer{std::make_shared<const nlohmann::json>(std::move(*value)),
                                    stringOr(entry, "rule_id"), optionalString(entry, "allocated_experiment_name"),
                                    {}};
            // Elements that are not strings are skipped, and the rest keep their order.
            if (const auto it = entry.find("explicit_parameters"); it != entry.end() && it->is_array()) {
                for (const auto& parameter : *it) {
                    if (parameter.is_string()) layer.explicitParameters.push_back(parameter.get<std::string>());
                }
            }
            values.layers.insert_or_assign(name, std::move(layer));
        }
    }
    // A time that is missing or does not convert to a 64-bit integer becomes 0, so 0 cannot be
    // told apart from a time really sent as 0.
    values.time = statsigInteger(object, "time").value_or(0);
    return values;
}

std::optional<std::int64_t> statsigInteger(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
    // The failure reason is discarded: callers see the same empty result for an absent key and for
    // a number that does not convert.
    return jsonInteger<std::int64_t>(*it, failure);
}

std::optional<StatsigValueSet> parseStatsigValues(std::string_view text, bool keepRaw) {
    auto json = parseObject(text);
    if (!json) return std::nullopt;
    return parseStatsigValues(std::move(*json), keepRaw);
}

// The top-level object maps cache keys to value sets. An entry that is no object is left out
// without failing the others, so an empty map is a valid result and differs from nullopt, which
// means the bytes did not parse to an object.
std::optional<std::unordered_map<std::string, StatsigValueSet>> parseStatsigCache(std::span<const std::uint8_t> bytes) {
    auto json = parseObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json) return std::nullopt;
    std::unordered_map<std::string, StatsigValueSet> entries;
    for (auto& [key, entry] : json->items()) {
        if (auto values = parseStatsigValues(std::move(entry), false)) entries.insert_or_assign(key, std::move(*values));
    }
    return entries;
}

// The whole cache is still parsed, so damage anywhere in the text fails the call, but only the
// requested entry is converted. Nullopt stands alike for unparsable bytes, an absent key and an
// entry that is no object.
std::optional<StatsigValueSet> parseStatsigCacheEntry(std::span<const std::uint8_t> bytes, std::string_view cacheKey) {
    auto json = parseObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json) return std::nullopt;
    auto it = json->find(cacheKey);
    if (it == json->end()) return std::nullopt;
    return parseStatsigValues(std::move(*it), false);
}

}  // namespace nvk
