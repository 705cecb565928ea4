#include "nvk/DictionaryHelpers.h"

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

// A minimal insertion-ordered map with the standard map interface, standing
// in for the ordered dictionary.
template <class K, class V>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using Storage = std::vector<value_type>;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto find(const K& key) const {
        return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }
    auto find(const K& key) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }
    void insert_or_assign(const K& key, V value) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        if (it == entries_.end()) {
            entries_.emplace_back(key, std::move(value));
        } else {
            it->second = std::move(value);
        }
    }
    void try_emplace(const K& key, V value) {
        if (find(key) == end()) entries_.emplace_back(key, std::move(value));
    }
    void erase(const K& key) {
        std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
    }
    const Storage& entries() const { return entries_; }

private:
    Storage entries_;
};

using Map = std::map<std::string, int>;

TEST(DictionaryHelpersTests, MergeRules) {
    const Map receiver{{"a", 1}, {"b", 2}};
    const Map incoming{{"b", 3}, {"c", 4}};
    EXPECT_EQ(merging(receiver, incoming, DictionaryMergeBehavior::existing), (Map{{"a", 1}, {"b", 2}, {"c", 4}}));
    EXPECT_EQ(merging(receiver, incoming, DictionaryMergeBehavior::new_), (Map{{"a", 1}, {"b", 3}, {"c", 4}}));
    EXPECT_EQ(receiver, (Map{{"a", 1}, {"b", 2}}));

    const std::vector<std::pair<std::string, int>> repeated{{"k", 1}, {"k", 2}};
    EXPECT_EQ(merging(Map{}, repeated, DictionaryMergeBehavior::existing), (Map{{"k", 1}}));
    EXPECT_EQ(merging(Map{}, repeated, DictionaryMergeBehavior::new_), (Map{{"k", 2}}));

    std::unordered_map<std::string, int> hashed{{"a", 1}};
    merge(hashed, repeated, DictionaryMergeBehavior::new_);
    EXPECT_EQ(hashed.at("k"), 2);
}

TEST(DictionaryHelpersTests, OrderedMergeAppendsNewKeysAndKeepsPositions) {
    OrderedMap<std::string, int> ordered;
    ordered.insert_or_assign("a", 1);
    ordered.insert_or_assign("b", 2);
    const std::vector<std::pair<std::string, int>> incoming{{"c", 3}, {"a", 9}};
    merge(ordered, incoming, DictionaryMergeBehavior::new_);
    EXPECT_EQ(ordered.entries(), (OrderedMap<std::string, int>::Storage{{"a", 9}, {"b", 2}, {"c", 3}}));
}

TEST(DictionaryHelpersTests, CompactDropsAbsentOptionalsAndUnwrapsPresentOnes) {
    std::map<std::string, AnyValue> attributes{
        {"absent", AnyValue(std::optional<int>())},
        {"present", AnyValue(std::optional<int>(5))},
        {"plain", AnyValue(7)},
    };
    const auto copy = compacted(attributes);
    EXPECT_EQ(attributes.size(), 3u);
    compact(attributes);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes.count("absent"), 0u);
    ASSERT_NE(attributes.at("present").get<int>(), nullptr);
    EXPECT_EQ(*attributes.at("present").get<int>(), 5);
    EXPECT_EQ(*attributes.at("plain").get<int>(), 7);
    EXPECT_EQ(copy.size(), 2u);

    std::map<std::string, std::optional<int>> optionals{{"a", 1}, {"b", std::nullopt}};
    EXPECT_EQ(compacted(optionals), (std::map<std::string, std::optional<int>>{{"a", 1}}));
    EXPECT_EQ(compacted(Map{{"x", 1}}), (Map{{"x", 1}}));
}

TEST(DictionaryHelpersTests, UnwrappingValuesKeepsPresentEntries) {
    const std::map<std::string, std::optional<int>> values{{"a", 1}, {"b", std::nullopt}};
    EXPECT_EQ(unwrappingValues(values), (Map{{"a", 1}}));
}

TEST(DictionaryHelpersTests, SubscriptByKeysReadsAndWrites) {
    Map dictionary{{"x", 1}, {"z", 3}};
    const std::vector<std::string> keys{"x", "y"};
    using Pair = KeyValuePair<std::string, int>;
    EXPECT_EQ(subscript(dictionary, keys), (std::vector<Pair>{{"x", 1}, {"y", std::nullopt}}));

    assignSubscript(dictionary, std::vector<std::string>{"x"}, std::vector<Pair>{{"ignored", 10}, {"y", 20}});
    EXPECT_EQ(dictionary, (Map{{"x", 10}, {"z", 3}}));
    assignSubscript(dictionary, std::vector<std::string>{"z"}, std::vector<Pair>{{"z", std::nullopt}});
    EXPECT_EQ(dictionary, (Map{{"x", 10}}));
}

TEST(DictionaryHelpersTests, KeyedAndGroupedBuildFromSequences) {
    const std::vector<int> numbers{3, 4, 5, 6};
    const auto parity = [](int v) { return v % 2 == 0 ? std::string("even") : std::string("odd"); };

    const auto byParity = keyed(numbers, parity, [](int stored, int next) { return stored + next; });
    EXPECT_EQ(byParity.at("odd"), 8);
    EXPECT_EQ(byParity.at("even"), 10);

    const auto orderedGroups = grouped<OrderedMap>(numbers, parity);
    EXPECT_EQ(orderedGroups.entries(),
              (OrderedMap<std::string, std::vector<int>>::Storage{{"odd", {3, 5}}, {"even", {4, 6}}}));

    const auto orderedKeyed = keyed<OrderedMap>(numbers, parity, [](int stored, int) { return stored; });
    EXPECT_EQ(orderedKeyed.entries().front(), (std::pair<std::string, int>{"odd", 3}));

    EXPECT_THROW(keyed(numbers, parity, [](int, int) -> int { throw std::runtime_error("clash"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace nvk
