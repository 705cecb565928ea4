#include "nvk/StatsigValues.h"
#include "nvk/StatsigWire.h"

#include "nvk/JSON.h"

#include <gtest/gtest.h>

namespace statsig_wire_tests {

using namespace nvk;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(StatsigWireTest, NamesAreHashedAsBase64OfSHA256) {
    EXPECT_EQ(statsigHashedName(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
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
        if (!values) continue;
        EXPECT_EQ(values->gates.size(), c.gates) << c.name;
        EXPECT_EQ(values->configs.size(), c.configs) << c.name;
        EXPECT_EQ(values->layers.size(), c.layers) << c.name;
    }
    auto cache = parseStatsigCache(bytes(R"({"a":{"feature_gates":{"g":{"value":true}}},"b":3})"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_TRUE(cache->at("a").gates.at("g").value);
    EXPECT_FALSE(parseStatsigCache(bytes("junk")));
}

TEST(StatsigWireTest, TypedReadsGiveTheDefaultForOtherKinds) {
    auto value = std::make_shared<const nlohmann::json>(nlohmann::json::parse(R"({"i":3,"d":1.5,"s":"x","b":true,"u":18446744073709551615})"));
    DynamicConfig config("c", "r", std::nullopt, value, {});
    EXPECT_EQ(config.getValue<std::int64_t>("i", 0), 3);
    EXPECT_EQ(config.getValue<double>("i", 0.0), 3.0);
    EXPECT_EQ(config.getValue<std::int64_t>("d", 9), 9);
    EXPECT_EQ(config.getValue<std::int64_t>("u", 9), 9);  // beyond the type, not wrapped round
    EXPECT_EQ(config.getValue<std::string>("b", "no"), "no");
    EXPECT_EQ(config.getValue<bool>("missing", true), true);
    EXPECT_EQ(DynamicConfig().getValue<std::string>("s", "default"), "default");
}

}  // namespace statsig_wire_tests
