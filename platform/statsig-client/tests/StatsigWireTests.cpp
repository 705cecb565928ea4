/*
 * Covers the reading side of the Statsig wire format: hashed names, evaluation answers, the cache
 * of several answers, integer times and typed config values. The common rule is that a wrong entry
 * costs only itself: it is skipped or read as a default, while text that is not a JSON object
 * fails the whole parse. Most tests run a table of literals through the parsers and compare what
 * is left.
 */
#include "nvk/StatsigValues.h"
#include "nvk/StatsigWire.h"

#include "nvk/JSON.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace statsig_wire_tests {

using namespace nvk;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(StatsigWireTest, NamesAreHashedAsBase64OfSHA256) {
    EXPECT_EQ(statsigHashedName(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    // SHA-256 gives 32 bytes, and Base64 writes each started group of 3 as 4 characters: 11
    // groups, so 44 characters with padding.
    EXPECT_EQ(statsigHashedName("a").size(), 44u);
}

TEST(StatsigWireTest, EntriesOfTheWrongShapeAreSkipped) {
    const std::string deep(300, '[');
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        std::size_t gates, configs, layers;
    };
    // The three counts are the entries expected to survive in each section. In the third case both
    // "c" (an array as its value) and "d" (a bare number) are dropped, yet the parse itself
    // succeeds.
    const std::vector<Case> cases{
        {"well formed",
         R"({"feature_gates":{"g":{"value":true}},"dynamic_configs":{"c":{"value":{"k":1}}},"layer_configs":{"l":{"value":{}}},"time":5})",
         true, 1, 1, 1},
        {"gate value not Boolean", R"({"feature_gates":{"g":{"value":"true"}}})", true, 0, 0, 0},
        {"config value not an object", R"({"dynamic_configs":{"c":{"value":[1]},"d":7}})", true, 0, 0, 0},
        {"sections of the wrong kind", R"({"feature_gates":[],"dynamic_configs":"x","layer_configs":null})", true, 0, 0, 0},
        {"not an object", "[1,2]", false, 0, 0, 0},
        {"not JSON", "{\"feature_gates\":", false, 0, 0, 0},
        {"too deep", deep, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto values = parseStatsigValues(std::string_view(c.text));
        EXPECT_EQ(values.has_value(), c.parses) << c.name;
        // A failed parse has no counts to compare; the check above has already recorded whether
        // failing was right.
        if (!values) continue;
        EXPECT_EQ(values->gates.size(), c.gates) << c.name;
        EXPECT_EQ(values->configs.size(), c.configs) << c.name;
        EXPECT_EQ(values->layers.size(), c.layers) << c.name;
    }
    // The entry "b" is a number, not an answer, so it is left out and only "a" remains.
    auto cache = parseStatsigCache(bytes(R"({"a":{"feature_gates":{"g":{"value":true}}},"b":3})"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_TRUE(cache->at("a").gates.at("g").value);
    EXPECT_FALSE(parseStatsigCache(bytes("junk")));
}

// The evaluation time of an answer and the reception time of a cache entry
// (which decides the eviction of cached users) are read by the one integer
// rule: exact within 64 signed bits, nothing beyond them, never wrapped.
TEST(StatsigWireTest, TimesAreIntegersWithinSixtyFourBitsOrNothing) {
    struct Case {
        const char* literal;
        std::optional<std::int64_t> read;
    };
    // The value decides, not the spelling: 1.7e3 is the whole number 1700 and is read, 1.5 has a
    // fraction and is not, and 1e30 is whole but too large. The cases around the 64-bit limits
    // differ by one from the last value that fits.
    const std::vector<Case> cases{
        {"1700000000123", 1700000000123},
        {"0", 0},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1e30", std::nullopt},
        {"1.7e3", 1700},
        {"1.5", std::nullopt},
        {R"("5")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        // The literal is spliced into the text as it stands, so the parser meets numbers that no
        // 64-bit integer could carry here.
        const auto values = parseStatsigValues(std::string(R"({"feature_gates":{},"time":)") + c.literal + "}");
        ASSERT_TRUE(values);
        // An unreadable time becomes 0 and does not fail the answer, so here it looks the same as
        // a literal 0; statsigInteger below keeps the two apart.
        EXPECT_EQ(values->time, c.read.value_or(0));
        const auto entry = nlohmann::json::parse(std::string(R"({"received_at":)") + c.literal + "}");
        EXPECT_EQ(statsigInteger(entry, "received_at"), c.read);
    }
    // A missing key and a value that is no object both give none, without throwing.
    EXPECT_EQ(statsigInteger(nlohmann::json::parse("{}"), "received_at"), std::nullopt);
    EXPECT_EQ(statsigInteger(nlohmann::json::parse("[1]"), "received_at"), std::nullopt);
}

TEST(StatsigWireTest, TypedReadsGiveTheDefaultForOtherKinds) {
    auto value = std::make_shared<const nlohmann::json>(nlohmann::json::parse(R"({"i":3,"d":1.5,"s":"x","b":true,"u":18446744073709551615})"));
    DynamicConfig config("c", "r", std::nullopt, value, {});
    EXPECT_EQ(config.getValue<std::int64_t>("i", 0), 3);
    // An integer widens to double, but the 1.5 below is not truncated to 1: the caller gets its
    // default of 9.
    EXPECT_EQ(config.getValue<double>("i", 0.0), 3.0);
    EXPECT_EQ(config.getValue<std::int64_t>("d", 9), 9);
    EXPECT_EQ(config.getValue<std::int64_t>("u", 9), 9);  // beyond the type, not wrapped round
    EXPECT_EQ(config.getValue<std::string>("b", "no"), "no");
    EXPECT_EQ(config.getValue<bool>("missing", true), true);
    // A config built without a value answers with the default too.
    EXPECT_EQ(DynamicConfig().getValue<std::string>("s", "default"), "default");
}

}  // namespace statsig_wire_tests
