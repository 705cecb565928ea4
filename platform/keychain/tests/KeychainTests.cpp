#include "nvk/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keychain_tests {

using namespace nvk;

TEST(KeychainTests, InMemoryItemsAreKeyedByServiceAccountAndAccessGroup) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    Keychain a("svc.a", "group", {}, backend);
    Keychain b("svc.b", "group", {}, backend);
    a.set("one", "k");
    b.set("two", "k");
    a.set("three", "k");
    EXPECT_EQ(a.string("k"), "three");
    EXPECT_EQ(b.string("k"), "two");
    try {
        (void)Keychain("svc.a", "other", {}, backend).string("k");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_TRUE(error.isItemNotFound());
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
        EXPECT_EQ(error.code(), -25300);
    }
    a.remove("k");
    EXPECT_THROW((void)a.string("k"), KeychainError);
    a.remove("k");
}

TEST(KeychainTests, InjectedFailuresReachTheCaller) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    Keychain keychain("svc", "group", {}, backend);
    keychain.set("v", "k");
    backend->failReads(KeychainError(-25308));
    try {
        (void)keychain.string("k");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_FALSE(error.isItemNotFound());
        EXPECT_EQ(error.status(), -25308);
    }
    backend->failReads(std::nullopt);
    backend->failWrites(KeychainError::notAvailable("none"));
    EXPECT_THROW(keychain.set("w", "k"), KeychainError);
    EXPECT_EQ(keychain.string("k"), "v");
}

TEST(KeychainTests, WithoutASecretServiceOperationsAreNotAvailableNeverNotFound) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is present";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nvk-no-bus", 1);
    Keychain keychain("com.norvik.tests", "group", {}, std::make_shared<SecretServiceKeychainBackend>());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)keychain.string("device_id");
            FAIL();
        } catch (const KeychainError& error) {
            EXPECT_TRUE(error.isNotAvailable()) << error.description();
        }
        try {
            keychain.set("secret-value", "device_id");
            FAIL();
        } catch (const KeychainError& error) {
            EXPECT_TRUE(error.isNotAvailable());
            EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
        }
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Runs only inside the throw-away keyring script, never against the user's keyring.
TEST(SecretServiceKeychainTests, RoundTripThroughTheSecretService) {
    if (!std::getenv("NVK_KEYCHAIN_REAL_SERVICE")) GTEST_SKIP() << "no throw-away keyring";
    Keychain keychain("com.norvik.tests.shared_device_config", "7QH195KXZ8.com.norvik.shared", {},
                      std::make_shared<SecretServiceKeychainBackend>());
    try {
        (void)keychain.string("device_id");
        FAIL() << "the fresh keyring holds the item";
    } catch (const KeychainError& error) {
        if (error.isNotAvailable()) GTEST_SKIP() << error.description();
        EXPECT_TRUE(error.isItemNotFound()) << error.description();
    }
    keychain.set("first", "device_id");
    keychain.set("ÜNICODE-second", "device_id");
    EXPECT_EQ(keychain.string("device_id"), "ÜNICODE-second");
    Keychain otherGroup("com.norvik.tests.shared_device_config", "other", {},
                        std::make_shared<SecretServiceKeychainBackend>());
    EXPECT_THROW((void)otherGroup.string("device_id"), KeychainError);
    keychain.remove("device_id");
    EXPECT_THROW((void)keychain.string("device_id"), KeychainError);
}

}  // namespace keychain_tests
