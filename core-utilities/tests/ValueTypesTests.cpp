/*
 * Checks small value wrappers and helpers, above all what each one counts as equal. The first
 * tests cover wrappers with their own equality and hash, the middle ones compare type-erased
 * values through areEqual and AnyValue, and the last ones cover with and negate. Item serves as an
 * ordinary comparable value, NoEquality as one that cannot be compared.
 */
#include "nvk/AnyHashableAndSendable.h"
#include "nvk/AnyValue.h"
#include "nvk/IgnoredEquatable.h"
#include "nvk/Indexed.h"
#include "nvk/TrivialInitializable.h"
#include "nvk/ValueHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace nvk {
namespace value_types_tests {

struct Item {
    std::string id;
    int count = 0;
    bool hidden = false;
    friend bool operator==(const Item&, const Item&) = default;
};

// Has no operator==, so areEqual has nothing to compare with and must answer false even for two
// identical values.
struct NoEquality {
    int value = 0;
};

// Item has a string and member initializers, so it is not trivially constructible in the
// standard's sense, yet it must satisfy this concept. A failure stops the build.
static_assert(TrivialInitializable<Item>);

TEST(ValueTypesTests, IgnoredEquatableIsAlwaysEqual) {
    IgnoredEquatable<std::function<void()>> empty;
    IgnoredEquatable<std::function<void()>> callback([] {});
    // std::function can only be compared with nullptr, so the equality must come from the wrapper.
    // The throwing body shows that comparing does not call the function.
    IgnoredEquatable<std::function<void()>> other([] { throw 1; });
    EXPECT_EQ(empty, callback);
    EXPECT_EQ(callback, other);
}

TEST(ValueTypesTests, IndexedComparesIndexAndValueButIdentifiesByValue) {
    const Indexed<Item> first(0, Item{"a", 1});
    const Indexed<Item> moved(1, Item{"a", 1});
    EXPECT_NE(first, moved);
    EXPECT_EQ(first, Indexed<Item>(0, Item{"a", 1}));
    EXPECT_EQ(first.id(), moved.id());
    // Unequal hashes are not promised for unequal values in general; this pair shows that the
    // index takes part in the hash.
    EXPECT_NE(std::hash<Indexed<int>>{}(Indexed<int>(0, 5)), std::hash<Indexed<int>>{}(Indexed<int>(1, 5)));
}

TEST(ValueTypesTests, AnyHashableAndSendableUsesTheWrappedEqualityAndHash) {
    const AnyHashableAndSendable one(1);
    const AnyHashableAndSendable text(std::string("1"));
    EXPECT_EQ(one, AnyHashableAndSendable(1));
    EXPECT_NE(one, text);
    EXPECT_NE(one, AnyHashableAndSendable(1L));  // another type
    EXPECT_EQ(one.hash(), std::hash<int>{}(1));
    // Three elements go in, but the second equals the first, so two remain.
    std::unordered_set<AnyHashableAndSendable> set{one, AnyHashableAndSendable(1), text};
    EXPECT_EQ(set.size(), 2u);
    // get returns a pointer that is null for any type other than the stored one, so it is asserted
    // before it is read.
    ASSERT_NE(text.get<std::string>(), nullptr);
    EXPECT_EQ(*text.get<std::string>(), "1");
    EXPECT_EQ(text.get<int>(), nullptr);
}

TEST(ValueTypesTests, AreEqualComparesRunTimeValuesByTheFirstValuesType) {
    EXPECT_TRUE(areEqual(1, 1));
    EXPECT_FALSE(areEqual(1, std::string("1")));
    EXPECT_FALSE(areEqual(1, 1L));
    EXPECT_FALSE(areEqual(NoEquality{}, NoEquality{}));
    EXPECT_TRUE(areEqual(AnyValue(std::string("x")), AnyValue(std::string("x"))));
    EXPECT_FALSE(areEqual(AnyValue(std::string("x")), AnyValue(std::string("y"))));
    EXPECT_FALSE(areEqual(AnyValue(NoEquality{}), AnyValue(NoEquality{})));
    EXPECT_TRUE(areEqual(AnyValue(2), 2));
    // Two empty boxes are unequal: there is no first value whose type could decide.
    EXPECT_FALSE(areEqual(AnyValue(), AnyValue()));
}

TEST(ValueTypesTests, AreEqualSeesThroughOptionalsAsADynamicCastDoes) {
    using OptionalInt = std::optional<int>;
    struct Case {
        const char* name;
        AnyValue first;
        AnyValue second;
        bool equal;
    };
    // Present optionals are opened at every level, so the nested one reaches 2 and equals a plain
    // 2. An absent optional equals nothing, not even another absent one, and "present around
    // absent" ends at an absent one after one step.
    const std::vector<Case> cases{
        {"present optional and its value", OptionalInt(1), 1, true},
        {"value and a present optional", 1, OptionalInt(1), true},
        {"two present optionals", OptionalInt(1), OptionalInt(1), true},
        {"nested present optional", std::optional<OptionalInt>(OptionalInt(2)), 2, true},
        {"present optionals of different values", OptionalInt(1), OptionalInt(2), false},
        {"optional of another type", OptionalInt(1), std::optional<long>(1), false},
        {"absent optional and a value", OptionalInt(), 1, false},
        {"value and an absent optional", 1, OptionalInt(), false},
        {"two absent optionals", OptionalInt(), OptionalInt(), false},
        {"present around absent", std::optional<OptionalInt>(OptionalInt()), OptionalInt(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(areEqual(c.first, c.second), c.equal) << c.name;
    EXPECT_TRUE(areEqual(OptionalInt(3), 3));  // the static-type form boxes first
    EXPECT_FALSE(areEqual(OptionalInt(), OptionalInt()));
}

TEST(ValueTypesTests, AnyValueKnowsWhetherItHoldsAnOptional) {
    EXPECT_FALSE(AnyValue(5).isOptional());
    // Two levels of absence: the outer optional tells whether the box held an optional at all, the
    // AnyValue inside is empty when that optional was.
    const auto absent = AnyValue(std::optional<int>()).unwrapOptional();
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->hasValue());
    const auto present = AnyValue(std::optional<int>(5)).unwrapOptional();
    ASSERT_TRUE(present && present->get<int>());
    EXPECT_EQ(*present->get<int>(), 5);
}

TEST(ValueTypesTests, WithMutatesACopyAndPassesErrorsOn) {
    const Item original{"a", 1};
    const Item changed = with(original, [](Item& item) { item.count = 2; });
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(original.count, 1);

    Item kept{"b", 1};
    // The count is changed before the throw, so a with that worked on the original would leave 9
    // in kept.
    EXPECT_THROW(with(kept,
                      [](Item& item) {
                          item.count = 9;
                          throw std::invalid_argument("no");
                      }),
                 std::invalid_argument);
    EXPECT_EQ(kept.count, 1);
}

TEST(ValueTypesTests, NegateReadsTheMemberAndFlipsIt) {
    const auto visible = negate(&Item::hidden);
    EXPECT_TRUE(visible(Item{"a", 1, false}));
    EXPECT_FALSE(visible(Item{"a", 1, true}));
    std::vector<Item> items{{"a", 1, true}, {"b", 1, false}};
    // Of the two items only "b" is not hidden, hence 1.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), visible), 1);
}

}  // namespace value_types_tests
}  // namespace nvk
