/*
 * Checks that factories taking a parameter hold one product per parameter value within a scope,
 * and that overrides, resets and failures act on those products as they do for plain factories.
 * The helper rebuilds the same "inbox" registration for each call, so a shared result must come
 * from the held products. Call counts separate a held product from one that was merely built again
 * with equal contents.
 */
#include "nvk/ParameterFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace parameter_factory_tests {

using nvk::Container;
using nvk::ParameterFactory;
using nvk::Scope;

struct Inbox {
    std::string owner;
};
using InboxPtr = std::shared_ptr<Inbox>;

class ParameterFactoryTests : public ::testing::Test {
protected:
    // The tests share the "inbox" key, and singleton products would otherwise carry over from one
    // test to the next.
    void TearDown() override { nvk::ContainerManager::resetSingletons(); }
};

ParameterFactory<std::string, InboxPtr> inbox(const Container& container, std::atomic<int>& calls) {
    return ParameterFactory<std::string, InboxPtr>(container, "inbox", [&calls](const std::string& owner) {
        ++calls;
        return std::make_shared<Inbox>(Inbox{owner});
    });
}

TEST_F(ParameterFactoryTests, ScopesKeepOneProductPerParameter) {
    Container a;
    Container b;
    std::atomic<int> calls = 0;

    auto unique = inbox(a, calls);
    EXPECT_EQ(unique("A1")->owner, "A1");
    EXPECT_NE(unique("A1"), unique("A1"));
    // One call for the owner check and two for the comparison, since nothing is held without a
    // scope.
    EXPECT_EQ(calls, 3);

    calls = 0;
    const auto scope = Scope::makeCached();
    const auto first = inbox(a, calls).scope(scope)("A1");
    EXPECT_EQ(inbox(a, calls).scope(scope)("A1"), first);
    EXPECT_EQ(inbox(a, calls).scope(scope)("B2")->owner, "B2");
    EXPECT_NE(inbox(b, calls).scope(scope)("A1"), first);
    // The three calls are A1 and B2 in a, then A1 in b; the second A1 in a was already held.
    EXPECT_EQ(calls, 3);

    // A container's default scope applies too, and a reset drops the products.
    Container cached;
    // This is the scope used with a and b above, yet the new container starts empty because cached
    // products belong to its own manager.
    cached.manager().setDefaultScope(scope);
    const auto kept = inbox(cached, calls)("A1");
    EXPECT_EQ(inbox(cached, calls)("A1"), kept);
    cached.manager().resetCache();
    EXPECT_NE(inbox(cached, calls)("A1"), kept);

    calls = 0;
    const auto shared = inbox(a, calls).singleton()("A1");
    EXPECT_EQ(inbox(b, calls).singleton()("A1"), shared);
    EXPECT_NE(inbox(b, calls).singleton()("B2"), shared);
    // Both containers share the A1 singleton, so only A1 and B2 cost a call.
    EXPECT_EQ(calls, 2);
}

TEST_F(ParameterFactoryTests, OverridesReplaceTheFactoryForEveryParameter) {
    Container container;
    std::atomic<int> calls = 0;
    auto factory = inbox(container, calls).singleton();
    const auto original = factory("A1");

    factory.registerFactory([](const std::string& owner) { return std::make_shared<Inbox>(Inbox{"stub " + owner}); });
    EXPECT_EQ(factory("A1")->owner, "stub A1");
    // B2 was never resolved before the override, which shows that the stub is not tied to
    // parameters already in use.
    EXPECT_EQ(factory("B2")->owner, "stub B2");
    EXPECT_EQ(factory("A1"), factory("A1"));

    factory.reset();
    EXPECT_EQ(factory("A1")->owner, "A1");
    // original is still held, so a new product cannot have the same address by chance.
    EXPECT_NE(factory("A1"), original);
    // A plain registration under the same key is another product.
    nvk::Factory<int> plain(container, "inbox", [] { return 7; });
    EXPECT_EQ(plain.singleton()(), 7);
}

TEST_F(ParameterFactoryTests, FirstResolutionsOfOneParameterShareOneCallAndFailuresCacheNothing) {
    Container container;
    std::atomic<int> calls = 0;
    constexpr int kThreads = 8;
    std::vector<InboxPtr> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { results[i] = inbox(container, calls).singleton()(i % 2 ? "odd" : "even"); });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads use just two parameters, "even" and "odd", so the factory runs twice.
    EXPECT_EQ(calls, 2);
    // Results are compared by parity: thread 5 must have the same product as thread 1, and thread
    // 6 the same as thread 0.
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], results[i % 2]);

    int attempts = 0;
    auto flaky = ParameterFactory<int, int>(container, "flaky", [&attempts](int p) {
                     if (++attempts == 1) throw std::runtime_error("first");
                     return p * 10 + attempts;
                 }).singleton();
    EXPECT_THROW(flaky(1), std::runtime_error);
    // The second attempt gives 1 * 10 + 2 = 12. Another factory run would give 13, so the repeated
    // 12 below proves that the product was held.
    EXPECT_EQ(flaky(1), 12);
    EXPECT_EQ(flaky(1), 12);
}

}  // namespace parameter_factory_tests
