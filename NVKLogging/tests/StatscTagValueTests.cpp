/*
 * Checks how a tag value becomes the text, or set of texts, that a metrics back-end receives, and
 * when two tag values count as equal. A case builds a StatscTagValue from a plain C++ value, turns
 * it into a StatscAnyAPITagValue with apiTagValue, and compares the texts. The two types have
 * different equality rules: the first keeps kinds apart, the second compares texts only. Equal
 * values of either type must hash alike.
 */
#include "nvk/StatscTagValue.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {
namespace statsc_tag_value_tests {

using Set = std::unordered_set<std::string>;

StatscAnyAPITagValue single(std::string text) { return StatscAnyAPITagValue::single(std::move(text)); }
StatscAnyAPITagValue multiple(Set texts) { return StatscAnyAPITagValue::multiple(std::move(texts)); }

TEST(StatscTagValueTest, ScalarsBecomeSingleTexts) {
    struct Case {
        StatscTagValue value;
        std::string expected;
    };
    // The kind of the literal decides the text: true gives "true", not "1", and 2.0 keeps a
    // decimal part. A float is written with its own shortest digits, so 0.1f gives "0.1" and not
    // 0.10000000149011612, the text of the same value widened to double.
    const std::vector<Case> cases{
        {3, "3"},           {"3", "3"},          {-7, "-7"},          {true, "true"},     {false, "false"},
        {2.0, "2.0"},       {0.1f, "0.1"},       {0.1, "0.1"},        {-1.5, "-1.5"},     {1e16, "1e+16"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},            {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        const auto api = c.value.apiTagValue();
        ASSERT_TRUE(std::holds_alternative<StatscAnyAPITagValue::Single>(api.value())) << c.expected;
        EXPECT_EQ(std::get<StatscAnyAPITagValue::Single>(api.value()).value, c.expected);
    }
}

TEST(StatscTagValueTest, IntegersKeepTheirSignAndOneMagnitudeGivesOneText) {
    struct Case {
        StatscTagValue value;
        std::string expected;
    };
    // Plain notation ends near the point where consecutive whole numbers stop being exact. For
    // double, 9007199254740991.0 (2^53 - 1) is written out and 2^53 gets an exponent. For float,
    // 16777215.0f (2^24 - 1) is still plain and 1e8f is not. Small values change between 0.0001
    // and 0.00001.
    const std::vector<Case> cases{
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<std::uint32_t>::max(), "4294967295"},
        {std::uint16_t{65535}, "65535"},
        {std::uint8_t{200}, "200"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::int8_t{-128}, "-128"},
        {100000.0, "100000.0"},
        {1500000.0, "1500000.0"},
        {1e15, "1000000000000000.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.00015, "-0.00015"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e300, "1e+300"},
        {100000.0f, "100000.0"},
        {16777215.0f, "16777215.0"},
        {1e8f, "1e+08"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        const auto api = c.value.apiTagValue();
        ASSERT_TRUE(std::holds_alternative<StatscAnyAPITagValue::Single>(api.value())) << c.expected;
        EXPECT_EQ(std::get<StatscAnyAPITagValue::Single>(api.value()).value, c.expected);
    }
    // An unsigned value equal to a signed one is the same tag, as for
    // numbers erased to any hashable value.
    EXPECT_EQ(StatscTagValue(3u), StatscTagValue(3));
    EXPECT_EQ(StatscTagValue(std::uint64_t{3}).hashValue(), StatscTagValue(3).hashValue());
    // As 64-bit patterns both are all ones, so a comparison that ignored the sign would make them
    // equal.
    EXPECT_NE(StatscTagValue(std::numeric_limits<std::uint64_t>::max()), StatscTagValue(-1));
}

TEST(StatscTagValueTest, CollectionRule) {
    // Looks at the index because == does not tell a single text from a one-member set.
    EXPECT_EQ(StatscTagValue(std::vector<std::string>{"x", "x"}).apiTagValue().value().index(), 0u);
    EXPECT_EQ(StatscTagValue(std::vector<std::string>{"a", "b", "a"}).apiTagValue(), multiple({"a", "b"}));
    EXPECT_EQ(StatscTagValue(std::set<std::string>{"a"}).apiTagValue(), single("a"));
    const auto empty = StatscTagValue(std::vector<int>{}).apiTagValue();
    ASSERT_TRUE(std::holds_alternative<StatscAnyAPITagValue::Multiple>(empty.value()));
    EXPECT_TRUE(std::get<StatscAnyAPITagValue::Multiple>(empty.value()).values.empty());
    // Two distinct lists that each yield only x: texts are counted before
    // duplicates go, so the result is multiple({x}).
    const auto nested = StatscTagValue(std::vector<StatscTagValue>{
                                           StatscTagValue(std::vector<int>{1}), StatscTagValue(std::vector<std::string>{"1", "1"})})
                            .apiTagValue();
    // Equality alone would also accept single("1") here, so the alternative is checked first. [1]
    // and ["1", "1"] are unequal values that each yield the text "1".
    ASSERT_TRUE(std::holds_alternative<StatscAnyAPITagValue::Multiple>(nested.value()));
    EXPECT_EQ(std::get<StatscAnyAPITagValue::Multiple>(nested.value()).values, Set{"1"});
}

TEST(StatscTagValueTest, SingleAndOneMemberMultipleAreTheSameValue) {
    EXPECT_EQ(single("a"), multiple({"a"}));
    EXPECT_EQ(std::hash<StatscAnyAPITagValue>{}(single("a")), std::hash<StatscAnyAPITagValue>{}(multiple({"a"})));
    EXPECT_EQ(nlohmann::json(single("a")), nlohmann::json("a"));
    EXPECT_EQ(nlohmann::json(multiple({"a"})), nlohmann::json("a"));
    EXPECT_EQ(nlohmann::json(multiple({})), nlohmann::json::array());
    const auto two = nlohmann::json(multiple({"a", "b"}));
    // The texts sit in an unordered set, so the array may come out in either order.
    EXPECT_TRUE(two == nlohmann::json({"a", "b"}) || two == nlohmann::json({"b", "a"}));
    EXPECT_NE(single("a"), multiple({"a", "b"}));
}

TEST(StatscTagValueTest, AbsentStaysAbsentAndEqualityKeepsKinds) {
    EXPECT_FALSE(anyAPITagValue(std::nullopt));
    EXPECT_EQ(anyAPITagValue(StatscTagValue(5)), single("5"));
    EXPECT_NE(StatscTagValue(3), StatscTagValue("3"));
    EXPECT_EQ(StatscTagValue(std::vector<std::string>{"a", "b"}), StatscTagValue(std::set<std::string>{"b", "a"}));
    EXPECT_EQ(StatscTagValue(std::vector<std::string>{"a", "b"}).hashValue(),
              StatscTagValue(std::vector<std::string>{"b", "a"}).hashValue());
}

TEST(StatscTagValueTest, EqualValuesKeepOneHashThroughCopiesAndMoves) {
    // Equality looks at the kept hashes first, so values that compare equal
    // must have kept the same hash, however they were made or passed on.
    auto moved = StatscTagValue("path");
    const auto taken = std::move(moved);
    // Assigning after the move must replace the kept hash along with the value; otherwise copied
    // would carry a stale hash and not equal std::set<int>{1, 2} below.
    moved = StatscTagValue(std::vector<int>{2, 1});
    const StatscTagValue copied = moved;
    struct Case {
        StatscTagValue a;
        StatscTagValue b;
        bool equal;
    };
    // 0.0 and -0.0 are equal although their texts differ; a double and a float of the same value
    // are not. Order and repeats in a list do not count, so ["a", 1] equals [1, "a", 1], but a
    // one-member list differs from its bare member.
    const std::vector<Case> cases{
        {0.0, -0.0, true},
        {0.0f, -0.0f, true},
        {0.0, 0.0f, false},
        {3u, 3, true},
        {true, 1, false},
        {taken, "path", true},
        {copied, std::set<int>{1, 2}, true},
        {std::vector<StatscTagValue>{"a", 1}, std::vector<StatscTagValue>{1, "a", 1}, true},
        {std::vector<std::string>{"a"}, "a", false},
        {"", std::string_view(), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.a == c.b, c.equal) << i;
        EXPECT_EQ(c.b == c.a, c.equal) << i;
        // Unequal values may share a hash by chance, so only equal pairs are compared.
        if (c.equal) {
            EXPECT_EQ(c.a.hashValue(), c.b.hashValue()) << i;
        }
    }
}

}  // namespace statsc_tag_value_tests
}  // namespace nvk
