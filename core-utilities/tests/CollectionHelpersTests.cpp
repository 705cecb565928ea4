/*
 * Exercises free helper functions over standard containers: bounded and cyclic indexing,
 * optional-returning shape checks, appending, de-duplication, filtering variants, and update and
 * removal by id. Sequence results are compared as whole vectors, so order counts as well as
 * content. Season supplies the cases that next() steps through, while Record and WithIdFunction
 * offer an id as a data member and as a member function. The tests share no state and can run in
 * any order.
 */
#include "nvk/CollectionHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <variant>
#include <vector>

namespace nvk {
namespace collection_helpers_tests {

enum class Season { spring, summer, autumn, winter };
// The tag parameter carries no data; since Season is its template argument, argument-dependent
// lookup can reach this overload from outside the namespace. The array order is the successor
// order NextCaseWraps expects, with winter last and so followed by spring.
constexpr std::array<Season, 4> allCases(std::type_identity<Season>) {
    return {Season::spring, Season::summer, Season::autumn, Season::winter};
}

// Equality covers both id and payload, so a test can tell which of two records with the same id
// was kept.
struct Record {
    std::string id;
    int payload = 0;
    friend bool operator==(const Record&, const Record&) = default;
};

struct WithIdFunction {
    int key;
    std::string name;
    int id() const { return key; }
};

TEST(CollectionHelpersTests, SafeSubscript) {
    const std::vector<int> v{10, 20};
    EXPECT_EQ(safe(v, 0), 10);
    EXPECT_EQ(safe(v, 1), 20);
    EXPECT_EQ(safe(v, 2), std::nullopt);
    // A negative index yields nullopt; it does not count back from the end.
    EXPECT_EQ(safe(v, -1), std::nullopt);
    // std::list has no subscript operator, so position 2 has to be reached by stepping iterators.
    EXPECT_EQ(safe(std::list<int>{1, 2, 3}, 2), 3);
    EXPECT_EQ(safe(std::vector<int>{}, 0), std::nullopt);
}

TEST(CollectionHelpersTests, CyclicIndexWrapsBothWays) {
    const std::vector<int> five{0, 1, 2, 3, 4};
    struct Case {
        std::ptrdiff_t i, k, expected;
    };
    // Each case is {i, k, expected}, with i + k brought into 0..4. For example 2 + 12 = 14 gives
    // 4, and 0 - 1 gives 4 although -1 % 5 is -1 in C++. The end position 5 is accepted as i and
    // maps to 0.
    const Case cases[] = {{4, 1, 0}, {0, -1, 4}, {2, 12, 4}, {2, -12, 0}, {5, 0, 0}, {3, 0, 3}, {0, -5, 0}};
    for (const auto& c : cases) EXPECT_EQ(cyclicIndex(five, c.i, c.k), c.expected) << c.i << " + " << c.k;
    EXPECT_EQ(cyclicIndex(five, 5), 0);
    // With no elements there is no length to wrap by, so i comes back unchanged and the offset 7
    // has no effect.
    EXPECT_EQ(cyclicIndex(std::vector<int>{}, 3, 7), 3);

    const std::list<int> list{7, 8, 9};
    // The iterator form wraps end() to the first element and steps back from begin() to the last,
    // so on a non-empty list the result can be dereferenced.
    EXPECT_EQ(*cyclicIndex(list, list.end()), 7);
    EXPECT_EQ(*cyclicIndex(list, list.begin(), -1), 9);
}

TEST(CollectionHelpersTests, Shape) {
    EXPECT_EQ(nilIfEmpty(std::string()), std::nullopt);
    EXPECT_EQ(nilIfEmpty(std::string("x")), "x");
    EXPECT_EQ(singleElement(std::vector<int>{7}), 7);
    EXPECT_EQ(singleElement(std::vector<int>{7, 8}), std::nullopt);
    EXPECT_EQ(singleElement(std::vector<int>{}), std::nullopt);
}

TEST(CollectionHelpersTests, NextCaseWraps) {
    EXPECT_EQ(next(Season::spring), Season::summer);
    EXPECT_EQ(next(Season::autumn), Season::winter);
    EXPECT_EQ(next(Season::winter), Season::spring);
}

TEST(CollectionHelpersTests, AppendingLeavesTheReceiverUnchanged) {
    const std::vector<int> base{1, 2};
    EXPECT_EQ(appending(base, std::vector<int>{3, 4}), (std::vector<int>{1, 2, 3, 4}));
    // A sequence of sequences is flattened by one level; the empty inner vector adds nothing.
    EXPECT_EQ(appending(base, std::vector<std::vector<int>>{{3}, {}, {4, 5}}), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(appending(base, {std::nullopt, 4, std::nullopt}), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(appending(std::string("ab"), std::string("cd")), "abcd");
    EXPECT_EQ(base, (std::vector<int>{1, 2}));
}

TEST(CollectionHelpersTests, Uniqued) {
    EXPECT_EQ(uniqued(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    const std::vector<Record> records{{"a", 1}, {"b", 2}, {"a", 3}};
    EXPECT_EQ(uniqued(records, &Record::id), (std::vector<Record>{{"a", 1}, {"b", 2}}));
    // The keys are 1, 0 and 1, so the third record repeats the first key and is dropped.
    EXPECT_EQ(uniqued(records, [](const Record& r) { return r.payload % 2; }),
              (std::vector<Record>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(asSet(std::vector<int>{1, 1, 2}).size(), 2u);
}

TEST(CollectionHelpersTests, CompactMapCaseKeepsOneAlternative) {
    using Event = std::variant<int, std::string>;
    const std::vector<Event> events{1, std::string("a"), 2, std::string("b")};
    EXPECT_EQ(compactMapCase<std::string>(events), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(compactMapCase<int>(events), (std::vector<int>{1, 2}));
}

TEST(CollectionHelpersTests, UpdateReplacesTheFirstMatchOnly) {
    std::vector<Record> records{{"a", 1}, {"b", 2}, {"a", 3}};
    EXPECT_TRUE(update(records, Record{"a", 9}));
    EXPECT_EQ(records, (std::vector<Record>{{"a", 9}, {"b", 2}, {"a", 3}}));
    // An id that is not found reports false and leaves the vector as it was; the record is not
    // appended.
    EXPECT_FALSE(update(records, Record{"z", 0}));
    EXPECT_EQ(records.size(), 3u);

    std::vector<WithIdFunction> keyed{{1, "one"}, {2, "two"}};
    EXPECT_TRUE(update(keyed, WithIdFunction{2, "deux"}));
    EXPECT_EQ(keyed[1].name, "deux");
}

TEST(CollectionHelpersTests, RemoveById) {
    std::vector<Record> records{{"a", 1}, {"b", 2}, {"a", 3}};
    EXPECT_EQ(removeById(records, std::string("z")), std::nullopt);
    EXPECT_EQ(records.size(), 3u);
    // The removed element is handed back, and the later record with the same id stays.
    EXPECT_EQ(removeById(records, std::string("a")), (Record{"a", 1}));
    EXPECT_EQ(records, (std::vector<Record>{{"b", 2}, {"a", 3}}));
}

}  // namespace
}  // namespace nvk
