/*
 * Checks how attribute values of different kinds turn into JSON and into text, and how compaction
 * removes absent ones. A map of attributes is built from plain C++ values, converted, and compared
 * with the expected result.
 */
#include "nvk/AnyAttributeValue.h"
#include "nvk/LogAttributes.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

namespace nvk {
namespace log_attribute_value_tests {

TEST(LogAttributeValueTest, EncodesEachKindAsJSON) {
    const LogAttributes attributes{
        {"absent", std::optional<int>()},
        {"present", std::optional<int>(4)},
        {"flag", true},
        {"count", 3},
        {"big", std::uint64_t{18446744073709551615ULL}},
        {"ratio", 0.5},
        {"text", "hi"},
        {"list", std::vector<std::string>{"a", "b"}},
        {"nested", LogAttributes{{"k", 1}}},
        {"any", AnyAttributeValue(std::map<std::string, int>{{"x", 1}})},
    };
    // An absent optional is kept as null here; it is not dropped as compaction does.
    EXPECT_EQ(nlohmann::json(attributes), nlohmann::json::parse(R"({
        "absent": null, "present": 4, "flag": true, "count": 3, "big": 18446744073709551615,
        "ratio": 0.5, "text": "hi", "list": ["a", "b"], "nested": {"k": 1}, "any": {"x": 1}})"));
    // The JSON library treats 3 and 3.0 as equal, so the comparison above would not notice an
    // integer turned into a floating-point number.
    EXPECT_TRUE(nlohmann::json(attributes)["count"].is_number_integer());
}

TEST(LogAttributeValueTest, CompactionDropsOnlyAbsentValues) {
    const LogAttributes attributes{{"a", std::optional<std::string>()}, {"b", std::optional<std::string>("x")}};
    EXPECT_EQ(compactedAttributes(attributes), (LogAttributes{{"b", "x"}}));
}

TEST(LogAttributeValueTest, DescriptionsReadLikeInterpolation) {
    // A whole double keeps its fraction digit, which tells it apart from an integer.
    EXPECT_EQ(LogAttributeValue(2.0).description(), "2.0");
    EXPECT_EQ(LogAttributeValue("t").description(), "t");
    // A string on its own has no quotes, but inside a list it is quoted.
    EXPECT_EQ(LogAttributeValue(std::vector<std::string>{"a"}).description(), "[\"a\"]");
    EXPECT_EQ(LogAttributeValue().description(), "nil");
}

}  // namespace
}  // namespace nvk
