/*
 * Checks helpers that merge dictionaries, drop absent optionals, read and write several keys at
 * once, and build dictionaries from sequences, then the insertion-ordered dictionary itself. The
 * helpers run on standard maps and on OrderedDictionary. For the ordered type, entries() copies
 * the content into a vector so that comparisons show the iteration order; std::map sorts by key
 * and reveals nothing about insertion. The tests share no state.
 */
#include "nvk/DictionaryHelpers.h"
#include "nvk/OrderedDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {
namespace dictionary_helpers_tests {

// The entries of an ordered dictionary in iteration order.
template <class K, class V>
std::vector<std::pair<K, V>> entries(const OrderedDictionary<K, V>& dictionary) {
    // The braces select the iterator-range constructor, as the iterators do not convert to pair<K,
    // V>. The pairs are copied, so the result does not depend on the dictionary's lifetime.
    return {dictionary.begin(), dictionary.end()};
}

using Map = std::map<std::string, int>;

TEST(DictionaryHelpersTests, MergeRules) {
    const Map receiver{{"a", 1}, {"b", 2}};
    const Map incoming{{"b", 3}, {"c", 4}};
    // Only "b" is in both: existing keeps the receiver's 2, and new_ takes the incoming 3.
    EXPECT_EQ(merging(receiver, incoming, DictionaryMergeBehavior::existing), (Map{{"a", 1}, {"b", 2}, {"c", 4}}));
    EXPECT_EQ(merging(receiver, incoming, DictionaryMergeBehavior::new_), (Map{{"a", 1}, {"b", 3}, {"c", 4}}));
    EXPECT_EQ(receiver, (Map{{"a", 1}, {"b", 2}}));

    // The key repeats within the incoming sequence. The second pair meets the first one already
    // stored, so the same rule decides: 1 stays with existing, 2 wins with new_.
    const std::vector<std::pair<std::string, int>> repeated{{"k", 1}, {"k", 2}};
    EXPECT_EQ(merging(Map{}, repeated, DictionaryMergeBehavior::existing), (Map{{"k", 1}}));
    EXPECT_EQ(merging(Map{}, repeated, DictionaryMergeBehavior::new_), (Map{{"k", 2}}));

    std::unordered_map<std::string, int> hashed{{"a", 1}};
    merge(hashed, repeated, DictionaryMergeBehavior::new_);
    EXPECT_EQ(hashed.at("k"), 2);
}

TEST(DictionaryHelpersTests, OrderedMergeAppendsNewKeysAndKeepsPositions) {
    OrderedDictionary<std::string, int> ordered;
    ordered.insert_or_assign("a", 1);
    ordered.insert_or_assign("b", 2);
    const std::vector<std::pair<std::string, int>> incoming{{"c", 3}, {"a", 9}};
    // "a" is overwritten where it stands, and "c" goes to the end although it comes first in the
    // incoming sequence.
    merge(ordered, incoming, DictionaryMergeBehavior::new_);
    EXPECT_EQ(entries(ordered), (std::vector<std::pair<std::string, int>>{{"a", 9}, {"b", 2}, {"c", 3}}));
}

TEST(DictionaryHelpersTests, CompactDropsAbsentOptionalsAndUnwrapsPresentOnes) {
    std::map<std::string, AnyValue> attributes{
        {"absent", AnyValue(std::optional<int>())},
        {"present", AnyValue(std::optional<int>(5))},
        {"plain", AnyValue(7)},
    };
    // compacted() works on a copy, so attributes still has three entries until compact() changes
    // it in place.
    const auto copy = compacted(attributes);
    EXPECT_EQ(attributes.size(), 3u);
    compact(attributes);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes.count("absent"), 0u);
    // The value was stored as an optional<int> and is now found as a plain int. The assertion ends
    // the test before a null pointer could be dereferenced.
    ASSERT_NE(attributes.at("present").get<int>(), nullptr);
    EXPECT_EQ(*attributes.at("present").get<int>(), 5);
    EXPECT_EQ(*attributes.at("plain").get<int>(), 7);
    EXPECT_EQ(copy.size(), 2u);

    std::map<std::string, std::optional<int>> optionals{{"a", 1}, {"b", std::nullopt}};
    // With a static optional type the empty entries go but the value type stays optional; a map
    // without optionals passes through unchanged.
    EXPECT_EQ(compacted(optionals), (std::map<std::string, std::optional<int>>{{"a", 1}}));
    EXPECT_EQ(compacted(Map{{"x", 1}}), (Map{{"x", 1}}));
}

TEST(DictionaryHelpersTests, UnwrappingValuesKeepsPresentEntries) {
    const std::map<std::string, std::optional<int>> values{{"a", 1}, {"b", std::nullopt}};
    // Unlike compacted(), this also changes the value type, from optional<int> to int.
    EXPECT_EQ(unwrappingValues(values), (Map{{"a", 1}}));
}

TEST(DictionaryHelpersTests, SubscriptByKeysReadsAndWrites) {
    Map dictionary{{"x", 1}, {"z", 3}};
    const std::vector<std::string> keys{"x", "y"};
    using Pair = KeyValuePair<std::string, int>;
    // The result follows the order of keys, and the missing "y" is reported as nullopt without
    // being inserted.
    EXPECT_EQ(subscript(dictionary, keys), (std::vector<Pair>{{"x", 1}, {"y", std::nullopt}}));

    // Pairs are matched to keys by position, and the key inside a pair is not used: 10 goes to "x"
    // despite its label. The second pair has no matching key and is dropped.
    assignSubscript(dictionary, std::vector<std::string>{"x"}, std::vector<Pair>{{"ignored", 10}, {"y", 20}});
    EXPECT_EQ(dictionary, (Map{{"x", 10}, {"z", 3}}));
    // Writing nullopt erases the key.
    assignSubscript(dictionary, std::vector<std::string>{"z"}, std::vector<Pair>{{"z", std::nullopt}});
    EXPECT_EQ(dictionary, (Map{{"x", 10}}));
}

TEST(DictionaryHelpersTests, KeyedAndGroupedBuildFromSequences) {
    const std::vector<int> numbers{3, 4, 5, 6};
    const auto parity = [](int v) { return v % 2 == 0 ? std::string("even") : std::string("odd"); };

    // The combiner runs only when a key repeats: 3 is stored and 5 added to give 8, and 4 and 6
    // give 10.
    const auto byParity = keyed(numbers, parity, [](int stored, int next) { return stored + next; });
    EXPECT_EQ(byParity.at("odd"), 8);
    EXPECT_EQ(byParity.at("even"), 10);

    // Groups appear in the order their keys are first met, odd before even because 3 comes first,
    // and each keeps its members in input order.
    const auto orderedGroups = grouped<OrderedDictionary>(numbers, parity);
    EXPECT_EQ(entries(orderedGroups),
              (std::vector<std::pair<std::string, std::vector<int>>>{{"odd", {3, 5}}, {"even", {4, 6}}}));

    const auto orderedKeyed = keyed<OrderedDictionary>(numbers, parity, [](int stored, int) { return stored; });
    EXPECT_EQ(entries(orderedKeyed), (std::vector<std::pair<std::string, int>>{{"odd", 3}, {"even", 4}}));

    // 5 meets the stored 3 under "odd", so the combiner runs and its exception reaches the caller.
    EXPECT_THROW(keyed(numbers, parity, [](int, int) -> int { throw std::runtime_error("clash"); }),
                 std::runtime_error);
}

TEST(OrderedDictionaryTests, KeepsInsertionOrderThroughWritesErasesAndCopies) {
    using Entries = std::vector<std::pair<std::string, int>>;
    OrderedDictionary<std::string, int> dictionary{{"c", 1}, {"a", 2}, {"c", 3}};
    EXPECT_EQ(entries(dictionary), (Entries{{"c", 3}, {"a", 2}}));  // a repeated key keeps its first place

    // A new key goes to the end, while assigning to "c" changes its value and not its place.
    // try_emplace() leaves the stored 2 alone and returns false as its second member.
    dictionary["b"] = 4;
    dictionary.insert_or_assign("c", 5);
    EXPECT_FALSE(dictionary.try_emplace("a", 9).second);
    EXPECT_EQ(entries(dictionary), (Entries{{"c", 5}, {"a", 2}, {"b", 4}}));

    EXPECT_EQ(dictionary.erase("c"), 1u);
    EXPECT_EQ(dictionary.erase("c"), 0u);
    dictionary.insert_or_assign("c", 6);  // stored again: appended
    EXPECT_EQ(entries(dictionary), (Entries{{"a", 2}, {"b", 4}, {"c", 6}}));

    // A copy has its own index: lookups in it reach its own entries.
    auto copy = dictionary;
    copy.find("a")->second = 7;
    copy.erase("b");
    EXPECT_EQ(entries(copy), (Entries{{"a", 7}, {"c", 6}}));
    EXPECT_EQ(entries(dictionary), (Entries{{"a", 2}, {"b", 4}, {"c", 6}}));
    auto moved = std::move(copy);
    EXPECT_EQ(moved.at("a"), 7);
    EXPECT_THROW((void)moved.at("b"), std::out_of_range);
    EXPECT_NE(moved, dictionary);
    EXPECT_EQ((OrderedDictionary<std::string, int>{{"x", 1}, {"y", 2}}),
              (OrderedDictionary<std::string, int>{{"x", 1}, {"y", 2}}));
    // Order is part of equality: the same entries inserted the other way round compare unequal.
    EXPECT_NE((OrderedDictionary<std::string, int>{{"x", 1}, {"y", 2}}),
              (OrderedDictionary<std::string, int>{{"y", 2}, {"x", 1}}));
}

TEST(OrderedDictionaryTests, HelpersKeepTheOrder) {
    // "z" stands before "a", so a result sorted by key would fail, and the absent entry sits
    // between them to show that removing it keeps its neighbours in order.
    OrderedDictionary<std::string, std::optional<int>> optionals{{"z", 1}, {"gone", std::nullopt}, {"a", 2}};
    EXPECT_EQ(entries(unwrappingValues(optionals)), (std::vector<std::pair<std::string, int>>{{"z", 1}, {"a", 2}}));
    compact(optionals);
    EXPECT_EQ(entries(optionals), (std::vector<std::pair<std::string, std::optional<int>>>{{"z", 1}, {"a", 2}}));
}

}  // namespace dictionary_helpers_tests
}  // namespace nvk
