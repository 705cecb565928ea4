/*
 * Checks the store that keeps the user's credentials in the keychain, here over an in-memory
 * back-end. Each test calls the storage and then looks past it, at the back-end's item or the
 * captured log. The storage answers a keychain failure with none or false and logs it once, while
 * a missing item is an ordinary answer without a log. The last test reads a user's identity from
 * the access token of such credentials.
 */
#include "APICoreTestSupport.h"
#include "AuthTestSupport.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/CredentialsStorage.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace credentials_storage_tests {

class CredentialsStorageTests : public ::testing::Test {
protected:
    // The "auth" log is shared by the whole process; emptying it first lets the tests count events
    // exactly.
    void SetUp() override {
        (void)test_support::apiLogJournal();
        (void)test_support::takeLogEvents("auth");
    }
    // Declared before the storage, because members are initialised in that order and the storage
    // is built on it. Each test gets a new fixture and so an empty keychain.
    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<ErrorReportingCredentialsStorage> storage = makeCredentialsStorage(backend);
    const std::string key{Constants::Auth::credentialsStoreKey};
};

TEST_F(CredentialsStorageTests, EntriesLiveInTheAuthKeychainItem) {
    EXPECT_EQ(storage->keychain().service(), "com.norvik.chat.auth");
    EXPECT_EQ(storage->keychain().accessGroup(), AppGroupSharedData::keychainAccessGroup);
    // An item that is not synchronizable stays out of iCloud Keychain.
    EXPECT_FALSE(storage->keychain().attributes().synchronizable);
    const identity::Credentials credentials{"access", "Bearer", "id", "refresh",
                                            Date(std::chrono::duration<double>(1'700'000'000)), "openid"};
    ASSERT_TRUE(storage->setEntry(credentials.toJSON(), key));
    // Asks the back-end directly, by service, key and access group, to prove where the entry went;
    // reading through the storage alone would hide a wrong location.
    auto stored = backend->item({"com.norvik.chat.auth", key, std::string(AppGroupSharedData::keychainAccessGroup)});
    ASSERT_TRUE(stored);
    EXPECT_EQ(identity::Credentials::fromJSON(stored->data), credentials);
    EXPECT_EQ(storage->getEntry(key), stored->data);
    EXPECT_TRUE(storage->deleteEntry(key));
    EXPECT_FALSE(storage->getEntry(key));
    EXPECT_TRUE(test_support::takeLogEvents("auth").empty());
}

TEST_F(CredentialsStorageTests, FailuresBecomeAnswersAndOneLogEach) {
    // Missing items: none and true, nothing logged.
    EXPECT_FALSE(storage->getEntry(key));
    // Deleting what is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(storage->deleteEntry(key));
    EXPECT_TRUE(test_support::takeLogEvents("auth").empty());

    struct Case {
        std::function<void()> inject;
        // True when the storage answered with a failure, hence the negation in each case.
        std::function<bool()> call;
        std::string message;
        std::string function;
    };
    // Deletion is made to fail through failWrites, as the back-end counts it as a write.
    const std::vector<Case> cases{
        {[&] { backend->failReads(KeychainError(KeychainError::interactionNotAllowedStatus)); },
         [&] { return !storage->getEntry(key).has_value(); }, "Error getting keychain entry for key 'UserAccessTokenKey'",
         "getEntry(forKey:)"},
        {[&] { backend->failWrites(KeychainError::notAvailable("no service")); },
         [&] { return !storage->setEntry("{}", key); }, "Error setting keychain entry for key 'UserAccessTokenKey'",
         "setEntry(_:forKey:)"},
        {[&] { backend->failWrites(KeychainError(KeychainError::interactionNotAllowedStatus)); },
         [&] { return !storage->deleteEntry(key); }, "Error deleting keychain entry for key 'UserAccessTokenKey'",
         "deleteEntry(forKey:)"},
    };
    for (const auto& c : cases) {
        c.inject();
        EXPECT_TRUE(c.call()) << c.message;
        // Lifts both injected failures so that neither reaches into the next case.
        backend->failReads(std::nullopt);
        backend->failWrites(std::nullopt);
        auto logged = test_support::takeLogEvents("auth");
        ASSERT_EQ(logged.size(), 1u) << c.message;
        EXPECT_EQ(logged[0].message, c.message);
        EXPECT_EQ(logged[0].level, LogLevel::error);
        // The log keeps the original error with its type, which is all that is left of it once the
        // storage has answered none or false.
        EXPECT_TRUE(dynamic_cast<const KeychainError*>(logged[0].error.get()));
        EXPECT_EQ(logged[0].location.function, c.function);
    }
}

TEST_F(CredentialsStorageTests, AccessTokenIdentity) {
    using test_support::unsignedJWT;
    struct Case {
        std::string accessToken;
        std::optional<AccessTokenIdentity> identity;
    };
    // The identity takes the e-mail but not the phone number. A readable token with neither user
    // nor e-mail still gives an identity with two empty fields; only the undecodable "opaque"
    // gives none.
    const std::vector<Case> cases{
        {unsignedJWT(R"({")" + test_support::authClaim() + R"(":{"user_id":"u"},")" + test_support::profileClaim() +
                     R"(":{"email":"a@b.test","phone_number":"+1"}})"),
         AccessTokenIdentity{"u", "a@b.test"}},
        {unsignedJWT(R"({")" + test_support::profileClaim() + R"(":{"phone_number":"+1"}})"),
         AccessTokenIdentity{std::nullopt, std::nullopt}},
        {"opaque", std::nullopt},
    };
    for (const auto& c : cases) {
        identity::Credentials credentials{c.accessToken, "Bearer", "", std::nullopt, Date{}, std::nullopt};
        EXPECT_EQ(accessTokenIdentity(credentials), c.identity) << c.accessToken;
        // One event is logged exactly when there is no identity.
        EXPECT_EQ(test_support::takeLogEvents("auth").size(), c.identity ? 0u : 1u);
    }
}

}  // namespace credentials_storage_tests
