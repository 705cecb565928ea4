/*
 * Checks that duplicate account containers are logged, that services are cached per container, and
 * that main-thread services are built on first read. A recording log backend captures the fault
 * text, while counters and lists captured by the factories show how often each product is built.
 * Registrations are often recreated with the same key, so identical results must come from the
 * container's cache and not from the registration object.
 */
#include "nvk/Scopes.h"
#include "nvk/UnifiedLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace scopes_tests {

using namespace nvk;

// Enables every level so that nothing is filtered out before write(). The lock covers writes; the
// tests read lines directly from their own thread.
class RecordingBackend final : public UnifiedLogBackend {
public:
    bool isEnabled(const std::string&, const std::string&, OSLogType) const override { return true; }
    void write(const std::string& subsystem, const std::string& category, OSLogType type,
               const std::string& text) override {
        std::lock_guard lock(mutex);
        lines.push_back(subsystem + "|" + category + "|" + std::string(toString(type)) + "|" + text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Installs the recorder for one test and takes it out on destruction. Declare it before the
// containers, so that it outlives them.
struct ScopedBackend {
    ScopedBackend() : backend(std::make_shared<RecordingBackend>()) { UnifiedLogger::setBackend(backend); }
    ~ScopedBackend() { UnifiedLogger::setBackend(nullptr); }
    std::shared_ptr<RecordingBackend> backend;
};

TEST(ScopesTests, DuplicateAccountContainersAreReportedOnceAndStillCreated) {
    ScopedBackend log;
    {
        AccountContainer first("acct", "user");
        AccountContainer second("acct", "user");
        EXPECT_FALSE(first == second);
        ASSERT_EQ(log.backend->lines.size(), 1u);
        // The text puts the user before the account, although the constructor takes the account
        // first.
        EXPECT_EQ(log.backend->lines[0],
                  "com.norvik.core|AccountContainer|" + std::string(toString(OSLogType::fault)) +
                      "|An AccountContainer for user_acct already exists. Having duplicate AccountContainers "
                      "will result in duplicate dependencies being created.");
        // The same two strings in swapped roles form a different pair, so no second line is
        // written.
        AccountContainer swapped("user", "acct");
        EXPECT_EQ(log.backend->lines.size(), 1u);
    }
    // Both earlier containers ended with the block, so the pair is free again and nothing is
    // reported.
    AccountContainer again("acct", "user");
    EXPECT_EQ(log.backend->lines.size(), 1u);
    UserContainer u1("user");
    UserContainer u2("user");
    EXPECT_EQ(log.backend->lines.size(), 1u);
}

// Makes a new factory on each call with the same key, so equal pointers prove that the container
// cached the instance.
Factory<std::shared_ptr<int>> counter(const Container& container) {
    return Factory<std::shared_ptr<int>>(container, "counter", [] { return std::make_shared<int>(0); });
}

TEST(ScopesTests, ServicesAreCachedPerContainer) {
    AccountContainer a("a", "u");
    AccountContainer b("b", "u");
    EXPECT_EQ(counter(a.container())(), counter(a.container())());
    EXPECT_NE(counter(a.container())(), counter(b.container())());
    UserContainer user("u");
    EXPECT_EQ(counter(user.container())(), counter(user.container())());
    EXPECT_NE(counter(user.container())(), counter(a.container())());
}

TEST(ScopesTests, MainActorWrapperBuildsItsProductOnceOnFirstRead) {
    int built = 0;
    // The singleton scope keeps one wrapper across the reads. Without a kept wrapper each resolve
    // would build again, and built would reach 2.
    auto registration = mainActorRegistration<std::shared_ptr<int>>(Container(), "service", [&] {
        ++built;
        return std::make_shared<int>(built);
    }).singleton();
    EXPECT_EQ(built, 0);
    auto first = mainActorValue(registration);
    auto second = mainActorValue(registration);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(first, second);
    // The override must also displace the wrapper already cached, or the next read would still
    // give 1.
    registerMainActor<std::shared_ptr<int>>(registration, [] { return std::make_shared<int>(42); });
    EXPECT_EQ(*mainActorValue(registration), 42);
    // Singletons outlive the test, and the first factory refers to the local counter, so they are
    // cleared before it goes away.
    ContainerManager::resetSingletons();
}

TEST(ScopesTests, ParameterisedMainActorRegistrationsBuildOneServicePerParameterAndContainer) {
    std::vector<std::string> built;
    auto window = [&](const Container& container) {
        return mainActorParameterRegistration<std::string, std::shared_ptr<std::string>>(
            container, "windowService", [&](const std::string& id) {
                built.push_back(id);
                return std::make_shared<std::string>("window " + id);
            });
    };
    AccountContainer a("a", "u");
    AccountContainer b("b", "u");
    // Resolving caches the wrapper; only the first read of its value builds.
    auto wrapper = window(a.container()).resolve("main");
    EXPECT_TRUE(built.empty());
    // Recreates the registration but finds the wrapper resolved above, since container, key and
    // parameter match. This read builds the product, and wrapper->value() then returns the same
    // one.
    const auto first = mainActorValue(window(a.container()), "main");
    EXPECT_EQ(*first, "window main");
    EXPECT_EQ(wrapper->value(), first);
    EXPECT_EQ(mainActorValue(window(a.container()), "main"), first);
    EXPECT_EQ(*mainActorValue(window(a.container()), "settings"), "window settings");
    EXPECT_NE(mainActorValue(window(b.container()), "main"), first);
    // One build for each distinct container and parameter: "main" and "settings" in a, then "main"
    // in b. Repeated reads add nothing.
    EXPECT_EQ(built, (std::vector<std::string>{"main", "settings", "main"}));

    // Replaces the factory in container a only; b keeps its cached "window main". The stub does
    // not append to built.
    registerMainActor<std::string, std::shared_ptr<std::string>>(
        window(a.container()), [](const std::string& id) { return std::make_shared<std::string>("stub " + id); });
    EXPECT_EQ(*mainActorValue(window(a.container()), "main"), "stub main");
    EXPECT_EQ(*mainActorValue(window(b.container()), "main"), "window main");
    // Drops both the override and the cached stub, so the original factory runs again and adds the
    // fourth entry to built.
    window(a.container()).reset();
    EXPECT_EQ(*mainActorValue(window(a.container()), "main"), "window main");
    EXPECT_EQ(built.size(), 4u);
}

}  // namespace scopes_tests
