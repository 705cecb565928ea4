/*
 * Checks how scopes, overrides and resets decide whether a resolution runs the factory or returns
 * a held product. Most tests build the same "counter" registration afresh for each call, so
 * sharing has to come from the key, type, scope and manager rather than from the Factory object.
 * Products are compared by pointer, and a call counter shows how often the factory ran.
 */
#include "nvk/Container.h"
#include "nvk/Factory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nvk::Container;
using nvk::Factory;
using nvk::Scope;

namespace container_tests {

struct Counter {
    int value = 0;
};

class ContainerTests : public ::testing::Test {
protected:
    // Singletons outlive the containers that made them, so without this a "counter" product from
    // one test would be returned in the next.
    void TearDown() override { nvk::ContainerManager::resetSingletons(); }
};

Factory<std::shared_ptr<Counter>> counter(const Container& container, std::atomic<int>& calls) {
    // The lambda holds calls by reference, so the counter must outlive every resolution that can
    // run this factory.
    return Factory<std::shared_ptr<Counter>>(container, "counter", [&calls] {
        ++calls;
        return std::make_shared<Counter>();
    });
}


TEST_F(ContainerTests, ScopesDecideHowOftenTheFactoryRuns) {
    Container container;
    std::atomic<int> calls = 0;

    auto unique = counter(container, calls);
    EXPECT_NE(unique(), unique());
    EXPECT_EQ(calls, 2);

    calls = 0;
    auto singleton = counter(container, calls).singleton();
    const auto first = singleton();
    EXPECT_EQ(singleton(), first);
    // A singleton is one product per key for the whole process.
    Container other;
    EXPECT_EQ(counter(other, calls).singleton()(), first);
    EXPECT_EQ(calls, 1);
}

TEST_F(ContainerTests, CachedScopesArePerManagerAndPerScope) {
    const auto userScope = Scope::makeCached();
    const auto accountScope = Scope::makeCached();
    Container a;
    Container b;
    std::atomic<int> calls = 0;

    const auto inA = counter(a, calls).scope(userScope)();
    EXPECT_EQ(counter(a, calls).scope(userScope)(), inA);
    EXPECT_NE(counter(b, calls).scope(userScope)(), inA);
    EXPECT_NE(counter(a, calls).scope(accountScope)(), inA);
    // Three runs: user scope in a, user scope in b, and account scope in a. The repeated
    // resolution in a came from the cache.
    EXPECT_EQ(calls, 3);

    a.manager().resetCache();
    EXPECT_NE(counter(a, calls).scope(userScope)(), inA);
}

TEST_F(ContainerTests, DefaultScopeAppliesToRegistrationsWithoutOne) {
    Container container;
    container.manager().setDefaultScope(Scope::makeCached());
    std::atomic<int> calls = 0;
    auto factory = counter(container, calls);
    EXPECT_EQ(factory(), factory());
    EXPECT_EQ(calls, 1);
}

TEST_F(ContainerTests, OverridesReplaceTheFactoryAndDropHeldProducts) {
    Container container;
    std::atomic<int> calls = 0;
    auto factory = counter(container, calls).singleton();
    // Holding the first product keeps its address in use, so the later comparison with rebuilt
    // cannot match through reused memory.
    const auto original = factory();

    auto replacement = std::make_shared<Counter>(Counter{42});
    factory.registerFactory([replacement] { return replacement; });
    EXPECT_EQ(factory(), replacement);
    // Another container keeps resolving its own factory.
    Container other;
    // This drops the process-wide singleton, which is the replacement at this point. Without it
    // the next line would get the replacement from the store instead of running other's factory.
    counter(other, calls).reset();
    EXPECT_NE(counter(other, calls).singleton()(), replacement);

    factory.reset();
    const auto rebuilt = factory();
    EXPECT_NE(rebuilt, replacement);
    EXPECT_NE(rebuilt, original);
}

TEST_F(ContainerTests, KeysAreTypedAndManagerResetDropsOverrides) {
    Container container;
    Factory<std::string> text(container, "value", [] { return std::string("text"); });
    Factory<int> number(container, "value", [] { return 7; });
    text.singleton().registerFactory([] { return std::string("override"); });
    EXPECT_EQ(text.singleton()(), "override");
    // The override was registered for std::string, so the int registration under the same key
    // still gives 7.
    EXPECT_EQ(number.singleton()(), 7);

    container.manager().reset();
    // Resolved without a scope, text skips the singleton store, where "override" still sits
    // because a manager reset does not clear it.
    EXPECT_EQ(text(), "text");
}

TEST_F(ContainerTests, FactoryThatThrowsCachesNothing) {
    Container container;
    int attempts = 0;
    Factory<int> flaky = Factory<int>(container, "flaky", [&attempts] {
                             if (++attempts == 1) throw std::runtime_error("first");
                             return attempts;
                         }).singleton();
    EXPECT_THROW(flaky(), std::runtime_error);
    // The failed first attempt left the slot empty, so the factory runs again and returns 2. The
    // third call also gives 2, because it no longer reaches the factory.
    EXPECT_EQ(flaky(), 2);
    EXPECT_EQ(flaky(), 2);
}

TEST_F(ContainerTests, FactoriesMayResolveOtherRegistrations) {
    Container container;
    Factory<int> base = Factory<int>(container, "base", [] { return 20; }).singleton();
    // Resolving base inside this factory locks a second slot while the slot of derived is held.
    // The keys differ, so the two calls do not block each other, and the result is 20 + 1.
    Factory<int> derived =
        Factory<int>(container, "derived", [base] { return base() + 1; }).singleton();
    EXPECT_EQ(derived(), 21);
}

TEST_F(ContainerTests, ConcurrentFirstResolutionsShareOneProduct) {
    Container container;
    std::atomic<int> calls = 0;
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<Counter>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own element of the presized vector, so the results need no
        // lock.
        threads.emplace_back([&, i] { results[i] = counter(container, calls).singleton()(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls, 1);
    for (const auto& result : results) EXPECT_EQ(result, results.front());
}

TEST_F(ContainerTests, SharedContainerIsOneObject) {
    EXPECT_EQ(Container::shared(), Container::shared());
    // A new container creates its own manager, so it must not compare equal to the shared one.
    EXPECT_FALSE(Container() == Container::shared());
}

}  // namespace container_tests
