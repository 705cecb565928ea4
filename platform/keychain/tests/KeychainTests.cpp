/*
 * Checks how Keychain stores, reads, replaces and removes items, and which KeychainError a failure
 * turns into. Several tests put it over an in-memory backend they also hold, so they can inject
 * failures, count writes or plant bytes behind its back. The others use the Secret Service
 * backend: one with a bus address that leads nowhere, two against a real service, skipped unless
 * the throw-away keyring is present. Where the kind of error matters, the call sits in a try
 * block, followed by FAIL() or ADD_FAILURE() in case it returns, and the handler checks the caught
 * error.
 */
#include "SecretServiceTestSupport.h"
#include "nvk/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace keychain_tests {

using namespace nvk;

TEST(KeychainTests, InMemoryItemsAreKeyedByServiceAccountAndAccessGroup) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    // Both handles share one backend and differ in the service alone, so any mix-up of their items
    // comes from the key. set() takes the value first and the account second.
    Keychain a("svc.a", "group", {}, backend);
    Keychain b("svc.b", "group", {}, backend);
    a.set("one", "k");
    b.set("two", "k");
    // Writes to an account that already holds "one": the item must be replaced, neither refused as
    // a duplicate nor left as it was.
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
    // Removing an item that is already gone must succeed quietly; an exception here would fail the
    // test.
    a.remove("k");
}

TEST(KeychainTests, BytesFormKeepsAnyBytesAndBoundsTheirSize) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    Keychain keychain("svc", "group", {}, backend);
    // The explicit length matters: built from the bare literal, the first string would end at its
    // leading NUL and be empty. The empty string is a value of its own and must read back as
    // present, not as a missing item.
    for (const std::string& bytes : {std::string("\0\xff\x80k", 4), std::string(32, '\0'), std::string()}) {
        keychain.setData(bytes, "key");
        EXPECT_EQ(keychain.data("key"), bytes);
    }
    // Bytes that are no text never read as text.
    keychain.setData(std::string("\0\xff", 2), "key");
    EXPECT_THROW((void)keychain.string("key"), KeychainError);
    try {
        // One byte over the limit is the smallest size that must be refused.
        keychain.setData(std::string(Keychain::maxDataBytes + 1, 'x'), "key");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), KeychainError::parameterStatus);
    }
    // The refused write must leave the two bytes stored before it in place.
    EXPECT_EQ(keychain.data("key"), std::string("\0\xff", 2));
    try {
        (void)keychain.data("missing");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_TRUE(error.isItemNotFound());
    }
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
        // A failed read must stay distinct from a missing item, or a caller could take it for a
        // first run and overwrite the stored value.
        EXPECT_FALSE(error.isItemNotFound());
        EXPECT_EQ(error.status(), -25308);
    }
    // Clears the read failure first, because the last check reads the item back to show that the
    // failed write left "v" untouched.
    backend->failReads(std::nullopt);
    backend->failWrites(KeychainError::notAvailable("none"));
    EXPECT_THROW(keychain.set("w", "k"), KeychainError);
    EXPECT_EQ(keychain.string("k"), "v");
}

TEST(KeychainTests, WithoutASecretServiceOperationsAreNotAvailableNeverNotFound) {
    // The test changes an environment variable of the whole process and unsets it at the end, so
    // it runs only where there was no address to lose.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is present";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nvk-no-bus", 1);
    Keychain keychain("com.norvik.tests", "group", {}, std::make_shared<SecretServiceKeychainBackend>());
    // The second round checks that an earlier failed connection does not change the answer given
    // later.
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
            // Error texts end up in logs, so they must not carry the value that was being stored.
            EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
        }
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(KeychainTests, WhatIsNotTextIsRefusedAndNothingIsWritten) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    Keychain keychain("svc", "group", {}, backend);
    // The one write that may reach the backend; the checks after the loop rely on its value and on
    // the count of 1.
    keychain.set("kept", "k");
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::int64_t status;
    };
    // Lengths are spelled out so that the NULs survive. Cut at its NUL, the account "k\0other"
    // would become "k" and the write would replace the kept item, which is the mix-up these
    // refusals prevent.
    const std::vector<Case> cases = {
        {"value with a NUL", [&] { keychain.set(std::string("ab\0cd", 5), "k"); }, KeychainError::parameterStatus},
        {"value not UTF-8", [&] { keychain.set("ab\xff", "k"); }, KeychainError::parameterStatus},
        {"value too large", [&] { keychain.set(std::string(Keychain::maxDataBytes + 1, 'x'), "k"); },
         KeychainError::parameterStatus},
        {"account with a NUL", [&] { keychain.set("v", std::string("k\0other", 7)); }, KeychainError::parameterStatus},
        {"service with a NUL", [&] { Keychain(std::string("svc\0x", 5), "group", {}, backend).set("v", "k"); },
         KeychainError::parameterStatus},
        {"read of an account with a NUL", [&] { (void)keychain.string(std::string("k\0", 2)); },
         KeychainError::parameterStatus},
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            ADD_FAILURE() << c.name;
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), c.status) << c.name;
        }
    }
    EXPECT_EQ(keychain.string("k"), "kept");
    // An unchanged value alone could hide a write to some other key; the count shows that no
    // refused call got as far as the backend.
    EXPECT_EQ(backend->writeCount(), 1);

    // Bytes another program stored are not handed out as text.
    for (const std::string& stored :
         {std::string("id\0tail", 7), std::string("id\xc3"), std::string(Keychain::maxDataBytes + 1, 'x')}) {
        // Writes straight to the backend, past the checks in Keychain::set(). The three values
        // hold a NUL, end in the first byte of an unfinished UTF-8 sequence, and exceed the limit
        // by one byte. The fault lies in the stored data and not in an argument, hence
        // decodeStatus and not parameterStatus.
        backend->write({"svc", "bytes", "group"}, stored, {});
        try {
            (void)keychain.string("bytes");
            ADD_FAILURE() << stored.size();
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), KeychainError::decodeStatus);
        }
    }
}

// Runs only inside the throw-away keyring script, never against the user's keyring.
TEST(SecretServiceKeychainTests, RoundTripThroughTheSecretService) {
    if (!test_support::throwawayKeyringPresent()) GTEST_SKIP() << "no throw-away keyring";
    Keychain keychain("com.norvik.tests.shared_device_config", "7QH195KXZ8.com.norvik.shared", {},
                      std::make_shared<SecretServiceKeychainBackend>());
    // Needs a keyring without this item, so a leftover from an earlier run fails the test here.
    // This first call also finds out whether the service answers at all, and skips if it does not.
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
    // Same service and account under another group: the item must not be visible.
    Keychain otherGroup("com.norvik.tests.shared_device_config", "other", {},
                        std::make_shared<SecretServiceKeychainBackend>());
    EXPECT_THROW((void)otherGroup.string("device_id"), KeychainError);
    keychain.remove("device_id");
    EXPECT_THROW((void)keychain.string("device_id"), KeychainError);

    // The service keeps every byte with its length, NULs included.
    SecretServiceKeychainBackend backend;
    const KeychainItemKey binary{"com.norvik.tests.binary", "key", "group"};
    for (const std::string& data : {std::string("a\0b\0", 4), std::string("\x01\xff\0\x80", 4), std::string()}) {
        // Each round overwrites the same item, so the empty string at the end must replace four
        // bytes and still read back as a present, empty value.
        backend.write(binary, data, {});
        EXPECT_EQ(backend.read(binary), data);
    }
    // The bytes form: a raw key with NULs and bytes that are no UTF-8.
    std::string key(32, '\0');
    // Gives 0, 37, 74, 111, 148 and so on, wrapping at 256 (i = 7 gives 259, stored as 3). Byte 0
    // is a NUL, and 148 (0x94) after 111 ('o') is a continuation byte with no lead, so the key is
    // not UTF-8.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37);
    keychain.setData(key, "raw-key");
    EXPECT_EQ(keychain.data("raw-key"), key);
    keychain.remove("raw-key");
    // Text with a NUL is refused before it reaches the service.
    EXPECT_THROW(keychain.set(std::string("id\0cut", 6), "device_id"), KeychainError);
    // device_id was removed above, so finding it now would mean that the refused text was stored
    // after all, perhaps cut to "id".
    try {
        (void)keychain.string("device_id");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_TRUE(error.isItemNotFound()) << error.description();
    }
}

// A keyring locked over D-Bus (as a screen locker or an automatic login
// leaves it): every operation says the user would be needed, none prompts
// and none claims the item is missing. Its own process and keyring, since it
// cannot unlock again.
TEST(SecretServiceLockedKeychainTests, ALockedKeyringIsNeitherMissingNorPrompted) {
    if (!test_support::throwawayKeyringPresent()) GTEST_SKIP() << "no throw-away keyring";
    auto backend = std::make_shared<SecretServiceKeychainBackend>();
    Keychain keychain("com.norvik.tests.shared_device_config", "7QH195KXZ8.com.norvik.shared", {}, backend);
    try {
        // Stored while the keyring is still open, so that the later read concerns an item known to
        // exist. Errors other than an absent service are rethrown and fail the test.
        keychain.set("stored-id", "device_id");
    } catch (const KeychainError& error) {
        if (error.isNotAvailable()) GTEST_SKIP() << error.description();
        throw;
    }
    // Starts after the write, which is thereby left out of the record, and before the lock, so
    // that a prompt raised by locking would show too.
    test_support::PromptWatch watch;
    test_support::lockDefaultCollection();

    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"read of a stored item", [&] { (void)keychain.string("device_id"); }},
        {"read of an item never stored", [&] { (void)keychain.string("never_stored"); }},
        {"write", [&] { keychain.set("other-id", "device_id"); }},
        {"removal", [&] { keychain.remove("device_id"); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name;
        } catch (const KeychainError& error) {
            EXPECT_TRUE(error.isInteractionNotAllowed()) << name << ": " << error.description();
        }
    }
    EXPECT_EQ(watch.calls(), std::vector<std::string>{});
}

}  // namespace keychain_tests
