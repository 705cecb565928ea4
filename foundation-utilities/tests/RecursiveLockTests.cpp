/*
 * Checks a lock that guards a value and can be taken again by the thread holding it. Callers work
 * on a box inside withLock(), and the tests then read the value and the version to see what was
 * committed. Further tests cover the lock's name and competing threads.
 */
#include "nvk/RecursiveLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace recursive_lock_tests {

using namespace nvk;

TEST(RecursiveLockTests, CommitsOnlyWrites) {
    struct Case {
        const char* what;
        std::function<void(RecursiveLock<int>&)> body;
        int value;
        std::int64_t version;
    };
    // The version follows writes, not changes: setting 1 over 1 still raises it to 1, while a
    // section that just reads leaves it at 0.
    const std::vector<Case> cases = {
        {"read only", [](RecursiveLock<int>& l) { l.withLock([](auto& box) { return box.value(); }); }, 1, 0},
        {"same value again", [](RecursiveLock<int>& l) { l.withLock([](auto& box) { box.setValue(1); }); }, 1, 1},
        {"write", [](RecursiveLock<int>& l) { l.withLock([](auto& box) { box.modifyValue([](int& v) { v += 4; }); }); }, 5, 1},
        {"write then throw",
         [](RecursiveLock<int>& l) {
             // The 9 went into the box and the exception leaves before a commit, so the value
             // stays 1 at version 0.
             EXPECT_THROW(l.withLock([](auto& box) {
                 box.setValue(9);
                 throw std::runtime_error("no");
             }),
                          std::runtime_error);
         },
         1, 0},
        {"outer A, nested B",
         [](RecursiveLock<int>& l) {
             // Two writes end as 3 at version 1, so the outer 2 does not replace the nested 3.
             l.withLock([&](auto& outer) {
                 outer.setValue(2);
                 l.withLock([](auto& inner) {
                     EXPECT_EQ(inner.value(), 1);  // the outer write is not committed yet
                     inner.setValue(3);
                 });
             });
         },
         3, 1},
    };
    for (const auto& c : cases) {
        RecursiveLock<int> lock(1);
        c.body(lock);
        EXPECT_EQ(lock.read([](int v) { return v; }), c.value) << c.what;
        EXPECT_EQ(lock.version(), c.version) << c.what;
    }
}

TEST(RecursiveLockTests, NameFollowsTheValueType) {
    RecursiveLock<std::int64_t> a(0), b(5);
    RecursiveLock<std::vector<std::string>> c({});
    EXPECT_EQ(a.name(), "RecursiveLock<Int>");
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(c.name(), "RecursiveLock<Array<String>>");
    a.withLock([](auto& box) { box.setValue(1); });
    EXPECT_EQ(a.name(), "RecursiveLock<Int>");
}

TEST(RecursiveLockTests, ThreadsWaitForEachOther) {
    RecursiveLock<int> lock(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Reading and writing happen in one section; a lost update would leave less than 4 ×
            // 500 = 2000.
            for (int i = 0; i < 500; ++i) lock.withLock([](auto& box) { box.setValue(box.value() + 1); });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lock.read([](int v) { return v; }), 2000);
    EXPECT_EQ(lock.version(), 2000);
}

}  // namespace recursive_lock_tests
