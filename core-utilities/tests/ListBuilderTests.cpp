/*
 * Checks the static builder functions that flatten strings, optionals and nested lists into one
 * vector, and the OrderedSet that can receive the result. The first test calls the build steps by
 * hand: expressions become short lists, a block joins them, and the outer block joins the results
 * again. The remaining tests cover conversion to a final container, the variadic shorthand and the
 * set's own rules.
 */
#include "nvk/ListBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nvk {
namespace list_builder_tests {

using B = ListBuilder<std::string>;
using Strings = std::vector<std::string>;

TEST(ListBuilderTests, StepsConcatenateInStatementOrder) {
    const bool condition = false;
    const std::vector<int> items{1, 2, 3};
    std::vector<Strings> iterations;
    for (int i : items) {
        iterations.push_back(B::buildBlock(B::buildExpression(std::to_string(i)), B::buildExpression("x")));
    }
    // An empty optional adds no element, whether it comes through buildOptional or as an
    // expression. The three loop passes give {"1", "x"}, {"2", "x"} and {"3", "x"}, which
    // buildArray joins in order.
    const auto list = B::buildBlock(
        B::buildExpression("first"),
        B::buildOptional(condition ? std::optional<Strings>(B::buildExpression("never")) : std::nullopt),
        B::buildExpression(std::optional<std::string>()),
        B::buildArray(iterations),
        B::buildEither(B::buildExpression("last")));
    EXPECT_EQ(list, (Strings{"first", "1", "x", "2", "x", "3", "x", "last"}));
}

TEST(ListBuilderTests, FinalResults) {
    const Strings collected{"b", "a", "b"};
    const auto ordered = B::buildFinalResult<OrderedSet<std::string>>(collected);
    EXPECT_EQ(ordered.elements(), (Strings{"b", "a"}));
    EXPECT_EQ(B::buildFinalResult<std::unordered_set<std::string>>(collected).size(), 2u);
    EXPECT_EQ(B::buildFinalResult(collected), collected);
}

TEST(ListBuilderTests, BuildShorthand) {
    const std::optional<std::string> absent;
    const auto list = B::build("a", absent, std::optional<std::string>("b"), Strings{"c", "d"}, std::nullopt);
    EXPECT_EQ(list, (Strings{"a", "b", "c", "d"}));
    EXPECT_TRUE(B::build().empty());
}

TEST(ListBuilderTests, OrderedSetKeepsFirstOccurrences) {
    OrderedSet<int> set{3, 1, 3, 2};
    EXPECT_EQ(set.elements(), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(set.insert(1));
    EXPECT_TRUE(set.insert(0));
    EXPECT_TRUE(set.contains(0));
    EXPECT_EQ(set.size(), 4u);
    // Equality depends on order: the set holds 3, 1, 2, 0, the same members in another sequence.
    EXPECT_NE(set, (OrderedSet<int>{1, 3, 2, 0}));
}

}  // namespace
}  // namespace nvk
