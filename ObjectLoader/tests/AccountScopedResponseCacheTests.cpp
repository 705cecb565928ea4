/*
 * Checks a response cache from the outside, through its files, its keychain entries and the log.
 * The fixture points the file manager at a temporary data home and supplies an in-memory keychain,
 * so that making a second Cache over the same fixture stands for a relaunch or another user. The
 * tests cover sharing by workspace, sealing, operations that outlast their cache, and caches whose
 * setup fails.
 */
#include "ObjectLoaderTestSupport.h"
#include "RecordingSink.h"
#include "nvk/AccountScopedResponseCache.h"
#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/BlockingWait.h"
#include "nvk/FileManager.h"
#include "nvk/Keychain.h"
#include "nvk/PropertyListCoders.h"

#include <gtest/gtest.h>

namespace account_scoped_response_cache_tests {

using namespace nvk;
using test_support::Note;
using test_support::TemporaryDirectory;
using Cache = AccountScopedResponseCache<Note>;

UserWorkspaceID account(const std::string& user, const std::string& workspace) {
    return {Tagged<UserIDTag>(user), Tagged<WorkspaceIDTag>(workspace)};
}

// Allocated once and never deleted, so it stays valid for caches that still log during shutdown.
const Log& testLog() {
    static const Log* log = new Log("response-cache-tests");
    return *log;
}

// Member order matters: dir must exist before fileManager takes its path as the data home.
struct AccountScopedResponseCacheTest : ::testing::Test {
    TemporaryDirectory dir;
    FileManager fileManager = [this] {
        FileManager::Configuration configuration;
        configuration.dataHome = dir.path();
        return FileManager(configuration);
    }();
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    // The journal is called for its effect alone, before a test makes a cache whose log output it
    // wants to look up.
    AccountScopedResponseCacheTest() { (void)test_support::processJournal(); }
    // The key name uses only the workspace, so users of one workspace share a sealed file and also
    // the key that opens it.
    Cache make(const UserWorkspaceID& id, bool sealed) {
        std::optional<AccountScopedResponseCacheEncryption> encryption;
        if (sealed) {
            encryption = AccountScopedResponseCacheEncryption{
                "responses", [](const UserWorkspaceID& a) { return "key-" + a.workspaceID.rawValue(); }};
        }
        return Cache(id, "status", "latest", testLog(), encryption, {&fileManager, keychain});
    }
    std::filesystem::path file(const std::string& workspace) const {
        return dir.path() / appFolderName() / ("status-" + workspace) / "latest.data";
    }
};

TEST_F(AccountScopedResponseCacheTest, KeepsOneFilePerWorkspaceSharedByItsUsers) {
    const Note response{"r", "status", 1};
    Cache first = make(account("u1", "w"), false);
    blockingWait(first.cacheResponse(response));
    EXPECT_EQ(test_support::fileContents(file("w")), PropertyListEncoder().encode(response));
    // With the file gone, only the copy in memory can answer the next load.
    std::filesystem::remove(file("w"));
    EXPECT_EQ(blockingWait(first.loadResponse()), response);  // memory

    blockingWait(first.cacheResponse(response));
    Cache otherUser = make(account("u2", "w"), false);
    EXPECT_EQ(blockingWait(otherUser.loadResponse()), response);  // the same file
    blockingWait(otherUser.reset());
    // The second reset finds no file and must still succeed; the directory itself outlives both.
    blockingWait(otherUser.reset());
    EXPECT_FALSE(std::filesystem::exists(file("w")));
    EXPECT_TRUE(std::filesystem::is_directory(file("w").parent_path()));
}

TEST_F(AccountScopedResponseCacheTest, SealedResponsesSurviveARelaunchUntilTheKeyIsGone) {
    const Note response{"r", "private", 2};
    blockingWait(make(account("u", "w"), true).cacheResponse(response));
    // Sealing adds 28 bytes to the encoded response: a 12-byte nonce and a 16-byte tag.
    EXPECT_EQ(test_support::fileContents(file("w"))->size(), PropertyListEncoder().encode(response).size() + 28);
    EXPECT_EQ(blockingWait(make(account("u", "w"), true).loadResponse()), response);

    // Dropping the key while its file stays makes the next cache create a new key, which cannot
    // open the old file.
    keychain->remove({"com.norvik.chat.responses", "key-w", std::string(AppGroupSharedData::keychainAccessGroup)});
    Cache relaunched = make(account("u", "w"), true);
    // The failed load also runs the deleteFile policy, so the second load below finds no file and
    // gives nullopt instead of throwing again.
    EXPECT_THROW(blockingWait(relaunched.loadResponse()), Error);
    EXPECT_TRUE(test_support::journalHas("log", "AccountScopedResponseCache.statusError loading response from cache"));
    EXPECT_EQ(blockingWait(relaunched.loadResponse()), std::nullopt);
}

TEST_F(AccountScopedResponseCacheTest, OperationsOutliveTheCacheThatStartedThem) {
    const Note response{"r", "kept", 3};
    // Each Cache here is a temporary, destroyed as its lambda returns, so the returned operation
    // has to keep alive the files and key it works on.
    auto write = [&] { return make(account("u", "w"), true).cacheResponse(response); }();
    auto read = [&] { return make(account("u", "w"), true).loadResponse(); }();
    auto wipe = [&] { return make(account("u", "w"), true).reset(); }();
    blockingWait(std::move(write));
    EXPECT_EQ(blockingWait(std::move(read)), response);
    blockingWait(std::move(wipe));
    EXPECT_FALSE(std::filesystem::exists(file("w")));
}

TEST_F(AccountScopedResponseCacheTest, ACacheThatCannotBeMadeStoresNothing) {
    // A workspace identifier from the server that is not one path component.
    Cache escaping = make(account("u", "../../escape"), false);
    // "status-../../escape" contains slashes, so the directory name is refused and the constructor
    // returns with no store.
    EXPECT_FALSE(escaping.hasStore());
    EXPECT_TRUE(test_support::journalHas("assertion", "Error creating cache"));
    blockingWait(escaping.cacheResponse({"r", "t", 1}));
    EXPECT_EQ(blockingWait(escaping.loadResponse()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));

    // The key cannot be read (locked keychain): no store, and no new key.
    keychain->failReads(KeychainError(KeychainError::interactionNotAllowedStatus));
    Cache locked = make(account("u", "w2"), true);
    EXPECT_FALSE(locked.hasStore());
    EXPECT_TRUE(test_support::journalHas("assertion", "Error creating encrypted cache"));
    // Zero writes show that a failed read was not taken for a missing key; a new key would make
    // files sealed under the real one unreadable.
    EXPECT_EQ(keychain->writeCount(), 0);
    // Operations on a cache without a store complete quietly instead of throwing.
    blockingWait(locked.reset());

    // Application Support cannot hold directories (a file is in its place).
    test_support::writeFile(dir.path() / "not-a-folder", "x");
    FileManager::Configuration blocked;
    blocked.dataHome = dir.path() / "not-a-folder";
    FileManager blockedManager(blocked);
    Cache unwritable(account("u", "w3"), "status", "latest", testLog(), std::nullopt, {&blockedManager, keychain});
    EXPECT_FALSE(unwritable.hasStore());
    EXPECT_EQ(blockingWait(unwritable.loadResponse()), std::nullopt);
}

}  // namespace account_scoped_response_cache_tests
