/*
 * Checks how the device identifier is chosen, saved and logged, using in-memory keychains,
 * throw-away defaults and a log journal. A table drives the constructor through its read and write
 * outcomes, and further tests cover the service naming, the item attributes and the container
 * registration. The last test runs against a real Secret Service keyring and is skipped when no
 * throw-away one is present.
 */
#include "SecretServiceTestSupport.h"
#include "SettingsTestSupport.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/UUID.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace app_group_shared_data_tests {

using namespace nvk;
using nvk::test_support::LogJournal;

// One row of the flow table: the first optional fields set up the keychain and defaults, the rest
// state what the constructor must leave behind. An empty error means that the operation succeeds.
struct FlowCase {
    const char* name;
    std::optional<std::string> stored;  // the keychain item
    std::optional<KeychainError> readError;
    std::optional<KeychainError> writeError;
    std::optional<std::string> backup;
    // "<fresh>" stands for a newly made identifier.
    std::string expectedID;
    // Whether the back-end's write count rose during construction; a write that fails is expected
    // not to raise it.
    bool keychainWritten;
    // The complete log in order, so an extra line fails the case as much as a missing one.
    std::vector<std::string> logged;  // "<fresh>" replaced likewise
};

TEST(AppGroupSharedDataTests, DeviceIdentifierFlow) {
    const std::vector<FlowCase> cases = {
        {"found", "stored-id", {}, {}, "old-backup", "stored-id", false, {}},
        {"not found", {}, {}, {}, {}, "<fresh>", true, {"info: Saving device id <fresh>"}},
        {"not found, backup ignored", {}, {}, {}, "old-backup", "<fresh>", true, {"info: Saving device id <fresh>"}},
        {"read failure with backup", {}, KeychainError(-25308), {}, "backup-id", "backup-id", false,
         {"error: Error while reading device id from keychain"}},
        {"no service with backup", {}, KeychainError::notAvailable("no bus"), {}, "backup-id", "backup-id", false,
         {"error: Error while reading device id from keychain"}},
        {"read failure without backup", {}, KeychainError(-25308), {}, {}, "<fresh>", true,
         {"error: Error while reading device id from keychain", "info: Saving device id <fresh>"}},
        {"write failure", {}, {}, KeychainError(-25299), {}, "<fresh>", false,
         {"info: Saving device id <fresh>", "critical: Failed to save device id"}},
    };
    auto& journal = LogJournal::installed();
    for (const auto& c : cases) {
        // The journal is shared by all cases, so lines from the previous one must go first.
        journal.clear();
        auto backend = std::make_shared<InMemoryKeychainBackend>();
        auto keychain = appGroupKeychain("shared_device_config", false, backend);
        // Seeding comes before the write count is taken and before failures are switched on;
        // otherwise it would count as a write by the constructor or fail itself.
        if (c.stored) keychain.set(*c.stored, "device_id");
        const int writesBefore = backend->writeCount();
        backend->failReads(c.readError);
        backend->failWrites(c.writeError);
        auto defaults = UserDefaults::make("test", std::nullopt);
        if (c.backup) defaults->set(PropertyList(*c.backup), "deviceIDBackup");

        AppGroupSharedData data(keychain, *defaults);
        const std::string& id = data.deviceId().rawValue;
        auto expand = [&](std::string text) {
            // Replaces the first marker only, which is enough because no expected line holds more
            // than one; 7 is the length of "<fresh>".
            auto at = text.find("<fresh>");
            if (at != std::string::npos) text.replace(at, 7, id);
            return text;
        };
        if (std::string(c.expectedID) == "<fresh>") {
            // A UUID string has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
            EXPECT_EQ(id.size(), 36u) << c.name;
            ASSERT_TRUE(UUID::fromString(id).has_value()) << c.name;
            // Parsing and printing again must give the same text, so a lower-case identifier would
            // fail here.
            EXPECT_EQ(UUID::fromString(id)->uuidString(), id) << c.name;  // upper case
        } else {
            EXPECT_EQ(id, c.expectedID) << c.name;
        }
        // Holds for every row: in the "found" case "old-backup" has been replaced by "stored-id".
        EXPECT_EQ(*defaults->object("deviceIDBackup")->string(), id) << c.name;
        EXPECT_EQ(backend->writeCount() > writesBefore, c.keychainWritten) << c.name;
        if (c.keychainWritten) {
            // Lifts the injected read failure; in "read failure without backup" the check below
            // would otherwise throw instead of seeing the saved identifier.
            backend->failReads(std::nullopt);
            EXPECT_EQ(keychain.string("device_id"), id) << c.name;
        }
        std::vector<std::string> expected;
        for (const auto& line : c.logged) expected.push_back(expand(line));
        EXPECT_EQ(journal.lines("shared_device_config"), expected) << c.name;
        for (const auto& entry : journal.entries()) {
            // The line comparison above does not look at attributes or the attached error, so the
            // critical entry of the "write failure" case is examined here.
            if (entry.kind == "critical") {
                ASSERT_TRUE(entry.attributes.has_value());
                EXPECT_TRUE(entry.attributes->contains("device_id"));
                EXPECT_NE(entry.error, nullptr);
            }
        }
    }
}

TEST(AppGroupSharedDataTests, KeychainServicePrefixAndItemAttributes) {
    struct Case {
        std::optional<std::string> bundleIdentifier;
        const char* prefix;
    };
    // The cases include a longer name without a dot ("kavelx"), "kavel" in a later position, which
    // does not count, and no identifier at all.
    for (const auto& c : {Case{"com.norvik.kavel", "com.norvik.kavel"}, Case{"com.norvik.kavel.installer", "com.norvik.kavel"},
                          Case{"com.norvik.kavelx", "com.norvik.kavel"}, Case{"com.norvik.chat", "com.norvik.chat"},
                          Case{"com.norvik.chat.kavel", "com.norvik.chat"}, Case{"org.example", "com.norvik.chat"},
                          Case{std::nullopt, "com.norvik.chat"}}) {
        EXPECT_EQ(keychainServicePrefix(c.bundleIdentifier), c.prefix) << c.bundleIdentifier.value_or("none");
    }
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    auto keychain = appGroupKeychain("auth", false, backend);
    // Only the suffix is checked, since the prefix depends on the bundle the tests run in.
    EXPECT_TRUE(keychain.service().ends_with(".auth"));
    EXPECT_EQ(keychain.accessGroup(), "7QH195KXZ8.com.norvik.shared");
    keychain.set("v", "k");
    // The item is looked up by service, key and access group together, so a wrong value in any of
    // them would find nothing.
    auto item = backend->item({keychain.service(), "k", "7QH195KXZ8.com.norvik.shared"});
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->attributes.accessibility, KeychainAccessibility::afterFirstUnlock);
    EXPECT_FALSE(item->attributes.synchronizable);
    EXPECT_EQ(item->attributes.extra.at("kSecUseDataProtectionKeychain"), "true");
}

TEST(AppGroupSharedDataTests, TheContainerRegistrationIsTheSharedInstance) {
    LogJournal::installed();
    // Has to be set before the first shared() call in the process, because the instance is built
    // once and keeps the identifier it read then.
    Keychain::setDefaultBackend(std::make_shared<InMemoryKeychainBackend>());
    auto first = appGroupSharedData()();
    auto second = appGroupSharedData()();
    // Compares shared pointers, so both calls must yield the same object, not merely equal
    // identifiers.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, AppGroupSharedData::shared());
    EXPECT_EQ(*UserDefaults::standard()->object("deviceIDBackup")->string(), first->deviceId().rawValue);
    Keychain::setDefaultBackend(nullptr);
}

// Inside the throw-away keyring script: the keyring is locked after the
// first launch stored the identifier, as an automatic login leaves it.
TEST(AppGroupSharedDataSecretServiceTests, ALockedKeyringKeepsTheIdentifierWithoutPrompting) {
    if (!test_support::throwawayKeyringPresent()) GTEST_SKIP() << "no throw-away keyring";
    auto& journal = LogJournal::installed();
    auto keychain =
        appGroupKeychain("shared_device_config", false, std::make_shared<SecretServiceKeychainBackend>());
    auto defaults = UserDefaults::make("test", std::nullopt);
    // The keyring is still readable here, so this run stores the identifier in both the keyring
    // and the defaults.
    const std::string first = AppGroupSharedData(keychain, *defaults).deviceId().rawValue;
    ASSERT_EQ(keychain.string("device_id"), first);

    // Watching starts before the lock, so a prompt raised by locking would be recorded too.
    test_support::PromptWatch watch;
    test_support::lockDefaultCollection();
    journal.clear();
    // Each construction plays one launch. The second shows that the backup written by the first is
    // still good for the next.
    for (int launch = 0; launch < 2; ++launch) {
        EXPECT_EQ(AppGroupSharedData(keychain, *defaults).deviceId().rawValue, first);
        EXPECT_EQ(*defaults->object("deviceIDBackup")->string(), first);
    }
    // One read error per launch and no "Saving device id" line, which shows that no new identifier
    // was made.
    EXPECT_EQ(journal.lines("shared_device_config"),
              (std::vector<std::string>{"error: Error while reading device id from keychain",
                                        "error: Error while reading device id from keychain"}));
    EXPECT_EQ(watch.calls(), std::vector<std::string>{});
}

}  // namespace app_group_shared_data_tests
