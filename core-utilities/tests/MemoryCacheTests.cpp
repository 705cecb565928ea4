/*
 * Checks a key-value cache through its direct calls, its in-place modify forms, its
 * least-recently-used eviction and its use from several threads. Reads return an optional, so a
 * removed, evicted or never stored key shows up as nullopt. Reads also count as use, which is why
 * the order of the lookups in the eviction test decides what survives.
 */
#include "nvk/MemoryCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace memory_cache_tests {

// A key whose equality ignores one field, so two distinct values can be equal.
struct LooseKey {
    std::string name;
    int tag = 0;
    friend bool operator==(const LooseKey& a, const LooseKey& b) { return a.name == b.name; }
};
// Hashes the name alone, because keys that compare equal must also hash equal. Including the tag
// would let {"k", 1} and {"k", 2} miss each other in a hash table.
struct LooseKeyHash {
    std::size_t operator()(const LooseKey& key) const { return std::hash<std::string>{}(key.name); }
};

TEST(MemoryCacheTests, StoresReplacesAndRemoves) {
    MemoryCache<std::string, int> cache;
    EXPECT_FALSE(cache.usesDiscardableContent());
    // A limit of 0 does not mean an empty cache: the values stored below are still found under it.
    EXPECT_EQ(cache.countLimit(), 0u);
    EXPECT_EQ(cache.value("a"), std::nullopt);

    // setValue takes the value first and the key second, while assign takes the key first.
    cache.setValue(1, "a");
    cache.setValue(2, "a");
    EXPECT_EQ(cache.value("a"), 2);

    cache.assign("a", std::nullopt);
    EXPECT_EQ(cache["a"], std::nullopt);

    cache.assign("b", 3);
    cache.setValue(4, "c");
    cache.removeValue("b");
    EXPECT_EQ(cache["b"], std::nullopt);
    EXPECT_EQ(cache["c"], 4);
    cache.removeAll();
    EXPECT_EQ(cache["c"], std::nullopt);
}

TEST(MemoryCacheTests, EqualKeysAddressTheSameEntry) {
    MemoryCache<LooseKey, std::string, LooseKeyHash> cache(true);
    EXPECT_TRUE(cache.usesDiscardableContent());
    cache.setValue("first", LooseKey{"k", 1});
    cache.setValue("second", LooseKey{"k", 2});
    EXPECT_EQ(cache.value(LooseKey{"k", 3}), "second");
}

TEST(MemoryCacheTests, DefaultFormReadsWithoutStoringAndModifyStores) {
    MemoryCache<std::string, int> cache;
    EXPECT_EQ(cache.value("missing", [] { return 7; }), 7);
    EXPECT_EQ(cache["missing"], std::nullopt);

    // The key is absent, so the default 7 is used, raised to 8 and stored.
    cache.modify("missing", [] { return 7; }, [](int& v) { v += 1; });
    EXPECT_EQ(cache["missing"], 8);

    cache.modify("missing", [](std::optional<int>& v) { v.reset(); });
    EXPECT_EQ(cache["missing"], std::nullopt);
    cache.modify("fresh", [](std::optional<int>& v) { v = 5; });
    EXPECT_EQ(cache["fresh"], 5);
}

TEST(MemoryCacheTests, CountLimitEvictsLeastRecentlyUsed) {
    MemoryCache<int, int> cache;
    cache.setCountLimit(2);
    cache.setValue(10, 1);
    cache.setValue(20, 2);
    EXPECT_EQ(cache.value(1), 10);  // 1 is now more recent than 2
    cache.setValue(30, 3);
    EXPECT_EQ(cache.value(2), std::nullopt);
    EXPECT_EQ(cache.value(1), 10);
    EXPECT_EQ(cache.value(3), 30);

    // The lookups above touched 1 and then 3, so shrinking to one entry drops 1 at once.
    cache.setCountLimit(1);
    EXPECT_EQ(cache.value(1), std::nullopt);
    EXPECT_EQ(cache.value(3), 30);
}

TEST(MemoryCacheTests, ConcurrentUseStaysConsistent) {
    MemoryCache<int, int> cache;
    cache.setCountLimit(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // Four threads walk the same 32 keys, shifted by their index, so they collide on
                // entries while twice the limit of 16 competes for room.
                const int key = (i + t) % 32;
                cache.setValue(key * 2, key);
                // Another thread may have removed or evicted the key already, so absence is fine.
                // A value that is found must be twice its key, whichever thread wrote it.
                if (auto v = cache.value(key)) {
                    EXPECT_EQ(*v, key * 2);
                }
                if (i % 100 == 0) cache.removeValue(key);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int present = 0;
    for (int key = 0; key < 32; ++key) present += cache.value(key).has_value() ? 1 : 0;
    EXPECT_LE(present, 16);
}

}  // namespace
}  // namespace nvk
