#include "nvk/OSAllocatedUnfairLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace nvk {
namespace {

TEST(OSAllocatedUnfairLockTests, CopiesShareOneStateAndUpdatesAreExclusive) {
    OSAllocatedUnfairLock<int> lock(0);
    auto copy = lock;
    EXPECT_TRUE(copy == lock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy] {
            for (int i = 0; i < 10000; ++i) copy.withLock([](int& n) { ++n; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(lock.withLock([](int& n) { return n; }), 40000);
    EXPECT_FALSE(OSAllocatedUnfairLock<int>(0) == lock);
}

}  // namespace
}  // namespace nvk
