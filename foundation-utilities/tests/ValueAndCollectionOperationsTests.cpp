#include "nvk/Chunked.h"
#include "nvk/CollectionOperations.h"
#include "nvk/PersistentMap.h"
#include "nvk/SizeOperations.h"
#include "nvk/StaticString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>

namespace value_and_collection_operations_tests {

using namespace nvk;

using Positions = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;

template <class Base, class Slices>
Positions positions(const Base& base, const Slices& slices) {
    Positions out;
    for (const auto& slice : slices) {
        out.emplace_back(&*slice.begin() - base.data(), &*(slice.end() - 1) - base.data());
    }
    return out;
}

TEST(ValueAndCollectionOperationsTests, ChunksKeepPositions) {
    std::vector<int> seven{0, 1, 2, 3, 4, 5, 6}, six{0, 1, 2, 3, 4, 5}, empty;
    EXPECT_EQ(positions(seven, chunked(seven, 3)), (Positions{{0, 2}, {3, 5}, {6, 6}}));
    EXPECT_EQ(positions(six, chunked(six, 3)), (Positions{{0, 2}, {3, 5}}));
    EXPECT_TRUE(chunked(empty, 3).empty());

    std::vector<int> fifteen(15);
    std::span<int> slice(fifteen.begin() + 10, 5);
    EXPECT_EQ(positions(fifteen, chunked(slice, 2)), (Positions{{10, 11}, {12, 13}, {14, 14}}));

    EXPECT_EQ(positions(seven, chunked(seven, std::numeric_limits<std::ptrdiff_t>::max())), (Positions{{0, 6}}));
    for (std::ptrdiff_t bad : {0, -1}) {
        try {
            chunked(seven, bad);
            ADD_FAILURE() << bad;
        } catch (const Error& error) {
            EXPECT_NE(error.as<ChunkSizeError>(), nullptr);
        }
    }
}

TEST(ValueAndCollectionOperationsTests, SizeArithmetic) {
    EXPECT_EQ(aspectRatio({4, 2}), 2.0);
    EXPECT_EQ(aspectRatio({4, 0}), std::nullopt);
    EXPECT_EQ(aspectRatio({4, -0.0}), std::nullopt);
    EXPECT_EQ(area({4, 2}), 8.0);
    EXPECT_EQ(squareSize(3), (CGSize{3, 3}));
}

TEST(ValueAndCollectionOperationsTests, StaticTextEquality) {
    static constexpr char first[] = "abc";
    static constexpr char second[] = "abc";
    ASSERT_NE(static_cast<const void*>(first), static_cast<const void*>(second));
    EXPECT_EQ(StaticString(first), StaticString(second));
    EXPECT_EQ(std::hash<StaticString>{}(first), std::hash<StaticString>{}(second));
    EXPECT_NE(StaticString("abd"), StaticString(first));
    EXPECT_NE(StaticString("a"), StaticString::scalar(U'a'));
    EXPECT_EQ(StaticString::scalar(U'a'), StaticString::scalar(U'a'));
    EXPECT_NE(StaticString::scalar(U'a'), StaticString::scalar(U'b'));
    // The NUL-terminated bytes decide, not the stored counts.
    static constexpr char embedded[] = "ab\0c";
    EXPECT_EQ(StaticString(embedded), StaticString("ab"));
    // Equal texts hash alike: hashing stops where the comparison does.
    EXPECT_EQ(std::hash<StaticString>{}(embedded), std::hash<StaticString>{}("ab"));
    EXPECT_EQ(StaticString(embedded).utf8CodeUnitCount(), 4u);
}

TEST(ValueAndCollectionOperationsTests, DictionariesFromKeys) {
    int calls = 0;
    const auto square = [&](int k) {
        ++calls;
        return k * k;
    };
    EXPECT_TRUE(dictionaryFromKeys(std::unordered_set<int>{}, square).empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dictionaryFromKeys(std::unordered_set<int>{2, 3}, square), (std::unordered_map<int, int>{{2, 4}, {3, 9}}));
    EXPECT_EQ(calls, 2);

    const auto ordered = orderedDictionaryFromKeys(OrderedSet<std::string>{"b", "a"}, [](const std::string& k) { return k + k; });
    std::vector<std::pair<std::string, std::string>> entries(ordered.begin(), ordered.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"b", "bb"}, {"a", "aa"}}));
}

TEST(ValueAndCollectionOperationsTests, PartitionAndMembership) {
    EXPECT_EQ(partitioned(std::vector<int>{}, [](int) { return true; }), (std::pair<std::vector<int>, std::vector<int>>{}));
    EXPECT_EQ(partitioned(std::vector<int>{3, 1, 2}, [](int) { return false; }).second, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(partitioned(std::vector<int>{1, 2, 3, 4}, [](int v) { return v % 2 == 0; }),
              (std::pair<std::vector<int>, std::vector<int>>{{2, 4}, {1, 3}}));

    std::unordered_set<int> set{1};
    member(set, 5) = false;
    EXPECT_EQ(set, (std::unordered_set<int>{1}));
    member(set, 2) = true;
    member(set, 2) = true;
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(member(set, 2));
    member(set, 1).modify([](bool& m) { m = !m; });
    EXPECT_EQ(set, (std::unordered_set<int>{2}));
}

// A value that counts how often it is copied.
struct CountedCopies {
    static inline std::size_t copies = 0;
    int value = 0;
    CountedCopies(int v = 0) : value(v) {}  // NOLINT(google-explicit-constructor)
    CountedCopies(const CountedCopies& other) : value(other.value) { ++copies; }
    CountedCopies(CountedCopies&&) noexcept = default;
    CountedCopies& operator=(const CountedCopies& other) {
        value = other.value;
        ++copies;
        return *this;
    }
    CountedCopies& operator=(CountedCopies&&) noexcept = default;
    friend bool operator==(const CountedCopies&, const CountedCopies&) = default;
};

TEST(ValueAndCollectionOperationsTests, PersistentMapSnapshotsKeepTheirContentsThroughLaterChanges) {
    // Keys in rising, falling and scattered order (with repeats) exercise
    // every rotation; each step keeps a snapshot that must not change.
    std::mt19937 random(7);
    std::vector<std::vector<std::int64_t>> orders(3);
    for (std::int64_t i = 0; i < 300; ++i) {
        orders[0].push_back(i);
        orders[1].push_back(-i);
        orders[2].push_back(static_cast<std::int64_t>(random() % 200) - 100);
    }
    for (const auto& keys : orders) {
        PersistentMap<std::int64_t, int> map;
        std::map<std::int64_t, int> expected;
        std::vector<std::pair<PersistentMap<std::int64_t, int>, std::map<std::int64_t, int>>> snapshots;
        for (std::size_t step = 0; step < keys.size(); ++step) {
            const auto key = keys[step];
            const int value = static_cast<int>(step);
            EXPECT_EQ(map.insert_or_assign(key, value), !expected.contains(key));
            expected.insert_or_assign(key, value);
            if (step % 3 == 0) {
                // Writing through a shared map leaves its snapshot alone.
                snapshots.emplace_back(map, expected);
                *map.findMutable(key) += 1000;
                expected[key] += 1000;
            }
        }
        snapshots.emplace_back(map, expected);
        for (const auto& [snapshot, contents] : snapshots) {
            ASSERT_EQ(snapshot.size(), contents.size());
            EXPECT_TRUE(std::equal(snapshot.begin(), snapshot.end(), contents.begin(), contents.end()));
            for (const auto& [key, value] : contents) EXPECT_EQ(snapshot.at(key), value);
        }
        EXPECT_EQ(map.find(1000), nullptr);
        EXPECT_EQ(map.findMutable(1000), nullptr);
        EXPECT_THROW((void)map.at(1000), std::out_of_range);
        EXPECT_TRUE(snapshots.back().first == map);
        EXPECT_FALSE(snapshots.front().first == map);
    }
}

TEST(ValueAndCollectionOperationsTests, PersistentMapCopiesOnlyThePathOfAChange) {
    // Every state of a 30,000-entry map is kept, as a consumer keeping
    // every snapshot would: a whole-map copy per step would copy about
    // 450 million values, the shared tree a few dozen per step.
    constexpr int kEntries = 30'000;
    std::vector<PersistentMap<int, CountedCopies>> states;
    states.reserve(kEntries + 1);
    PersistentMap<int, CountedCopies> map;
    CountedCopies::copies = 0;
    for (int key = 0; key < kEntries; ++key) {
        states.push_back(map);
        map.insert_or_assign(key, CountedCopies(key));
    }
    const std::size_t afterInserts = CountedCopies::copies;
    EXPECT_LE(afterInserts, std::size_t{kEntries} * 64);
    states.push_back(map);
    map.findMutable(kEntries / 2)->value = -1;
    EXPECT_LE(CountedCopies::copies - afterInserts, 64u);
    EXPECT_EQ(states.back().at(kEntries / 2).value, kEntries / 2);
    EXPECT_EQ(map.at(kEntries / 2).value, -1);
    EXPECT_EQ(states[kEntries / 2].size(), std::size_t{kEntries / 2});
}

}  // namespace value_and_collection_operations_tests
