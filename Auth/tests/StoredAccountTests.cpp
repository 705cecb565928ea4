/*
 * Checks two kinds of saved account data: the last used account, kept in a keychain, and the
 * snapshot of a restorable session, with the rule for when it may be restored. The store tests go
 * through update() and load() and read the "auth" log, because failures are reported there and not
 * to the caller. They share one test keychain, so setup removes the record and drains the log. The
 * session tests need no fixture; they check the JSON form, its required keys and the rollout
 * flags.
 */
#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "nvk/APICoding.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/BlockingWait.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONValue.h"
#include "nvk/LastUsedAccountStore.h"
#include "nvk/RestorableSession.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace stored_account_tests {

using Payload = LastUsedAccountStore::Payload;

class LastUsedAccountStoreTests : public ::testing::Test {
protected:
    void SetUp() override {
        (void)test_support::authKeychain();
        // The record outlives a single test, so it is removed here; the log is drained afterwards
        // so that nothing logged during setup is counted.
        item().remove("last_used_account");
        (void)test_support::takeLogEvents("auth");
    }
    // Gives the keychain that the store itself uses, so a test can plant or read raw data under
    // the same service and access group.
    static Keychain item() { return LastUsedAccountStore::store().keychain(); }
};

TEST_F(LastUsedAccountStoreTests, RecordsRoundTripThroughTheAppGroupKeychain) {
    EXPECT_EQ(LastUsedAccountStore::store().keychain().service(), "com.norvik.chat.auth");
    EXPECT_EQ(LastUsedAccountStore::store().keychain().accessGroup(), AppGroupSharedData::keychainAccessGroup);
    // Having no record is a normal result: load() gives nothing, and the next line checks that
    // nothing is logged.
    EXPECT_FALSE(blockingWait(LastUsedAccountStore::load()));
    EXPECT_TRUE(test_support::takeLogEvents("auth").empty());

    // The rows cover each kind of hint and several mixes of missing fields, since an absent field
    // must come back absent and not as an empty string.
    const std::vector<Payload> payloads{
        {"Ada Lovelace", "AL", LoginHint{LoginHint::Kind::email, "ada@b.test"}, URL::parse("https://b.test/ada.png")},
        {std::nullopt, std::nullopt, LoginHint{LoginHint::Kind::phoneNumber, "+15550100"}, std::nullopt},
        {"Only Name", std::nullopt, LoginHint{LoginHint::Kind::unspecified, "x"}, std::nullopt},
        {"Only Name", std::nullopt, std::nullopt, std::nullopt},
    };
    // Each update overwrites the record of the previous round; no clearing is needed in between.
    for (const auto& payload : payloads) {
        blockingWait(LastUsedAccountStore::update(payload));
        EXPECT_EQ(blockingWait(LastUsedAccountStore::load()), payload);
    }
    // Updating with no payload deletes the record.
    blockingWait(LastUsedAccountStore::update(std::nullopt));
    EXPECT_FALSE(blockingWait(LastUsedAccountStore::load()));
    EXPECT_TRUE(test_support::takeLogEvents("auth").empty());

    // Clearing a record that is not there is a failed update.
    blockingWait(LastUsedAccountStore::update(std::nullopt));
    const auto logs = test_support::takeLogEvents("auth");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Failed to update LastUsedAccountStore");
    EXPECT_EQ(logs[0].location.function, "update(_:)");
    // The cast gives null for any other error type, so this also checks that the original keychain
    // error reaches the log.
    const auto* notFound = dynamic_cast<const KeychainError*>(logs[0].error.get());
    ASSERT_TRUE(notFound);
    EXPECT_TRUE(notFound->isItemNotFound());
}

TEST_F(LastUsedAccountStoreTests, FailuresAreLoggedAndGiveNothing) {
    // A record that is no property list of the expected shape stays put.
    item().setData("not a property list", "last_used_account");
    // Unreadable data gives the same empty result as a missing record; the log entry is what tells
    // them apart.
    EXPECT_FALSE(blockingWait(LastUsedAccountStore::load()));
    auto logs = test_support::takeLogEvents("auth");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Failed to load LastUsedAccountStore");
    EXPECT_EQ(logs[0].location.function, "load()");
    // A failed load must leave the stored bytes as they were, neither deleted nor rewritten.
    EXPECT_EQ(item().data("last_used_account"), "not a property list");

    // The failure stays in force until it is reset two lines below. The keychain is shared, so
    // leaving it set would make writes in later tests fail.
    test_support::authKeychain()->failWrites(KeychainError::notAvailable("no service"));
    blockingWait(LastUsedAccountStore::update(Payload{"A", "A", std::nullopt, std::nullopt}));
    test_support::authKeychain()->failWrites(std::nullopt);
    logs = test_support::takeLogEvents("auth");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Failed to update LastUsedAccountStore");
    EXPECT_TRUE(dynamic_cast<const KeychainError*>(logs[0].error.get()));
}

TEST(RestorableSessionTests, SnapshotKeysAndContactCoding) {
    using Session = FirstLaunchSessionSnapshotStore::RestorableSession;
    // A whole number of seconds is represented exactly by a double, so the date can be compared
    // for equality after the round trip.
    const Session bare{Data{{1, 2, 3}}, std::nullopt, std::nullopt, std::nullopt,
                       Date(std::chrono::duration<double>(1'700'000'000))};
    const JSONEncoder encoder;
    const JSONDecoder decoder;
    const auto text = encoder.encode(bare);
    // Absent optional fields are left out of the JSON altogether, not written as null.
    EXPECT_EQ(text.find("displayName"), std::string::npos);
    EXPECT_EQ(text.find("contact"), std::string::npos);
    EXPECT_EQ(text.find("pictureURL"), std::string::npos);
    // The two remaining keys are the credentials and the date.
    EXPECT_EQ(test_support::decodeAPI<JSONValue>(text).object()->size(), 2u);
    EXPECT_NE(text.find("\"archivedCredentials\""), std::string::npos);
    EXPECT_EQ(decoder.decode<Session>(text), bare);

    const Session full{Data{{9}}, "Ada", RestorableSessionDisplayContact{RestorableSessionDisplayContact::Kind::email, "a@b.test"},
                       URL::parse("https://b.test/a.png"), Date(std::chrono::duration<double>(1'700'000'000))};
    EXPECT_EQ(decoder.decode<Session>(encoder.encode(full)), full);

    const RestorableSessionDisplayContact email{RestorableSessionDisplayContact::Kind::email, "a@b.test"};
    EXPECT_EQ(encoder.encode(email), R"({"email":{"_0":"a@b.test"}})");
    // An unknown key beside one known key is ignored, the same rule that login hints follow.
    EXPECT_EQ(test_support::decodeAPI<RestorableSessionDisplayContact>(R"({"phoneNumber":{"_0":"+1"},"other":1})"),
              (RestorableSessionDisplayContact{RestorableSessionDisplayContact::Kind::phoneNumber, "+1"}));
    // Two known keys and no key at all are both rejected, because a contact has exactly one kind.
    for (const auto* invalid : {R"({"email":{"_0":"a"},"phoneNumber":{"_0":"b"}})", R"({})"}) {
        try {
            (void)test_support::decodeAPI<RestorableSessionDisplayContact>(invalid);
            ADD_FAILURE() << invalid;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
    // Credentials alone are not enough; the date is required as well.
    EXPECT_THROW(decoder.decode<Session>(R"({"archivedCredentials":"AQ=="})"), DecodingError);
}

TEST(RestorableSessionTests, NothingToRestoreHereAndTheKillSwitchWins) {
    EXPECT_FALSE(blockingWait(FirstLaunchSessionSnapshotStore::restorableSession()));
    EXPECT_FALSE(blockingWait(FirstLaunchSessionSnapshotStore::canRestoreSession()));
    using State = FirstLaunchSessionSnapshotStore::RolloutState;
    // Restoring needs the first flag set and the second clear. The second flag overrides the
    // first, so of the four combinations just {true, false} allows it.
    EXPECT_TRUE((State{true, false}.allowsRestore()));
    EXPECT_FALSE((State{true, true}.allowsRestore()));
    EXPECT_FALSE((State{false, false}.allowsRestore()));
    EXPECT_FALSE((State{false, true}.allowsRestore()));
    // Without an experimentation client the layer supplies nothing.
    EXPECT_EQ(blockingWait(RestorableSessionRollout::loadRemoteState()), (State{false, false}));
}

}  // namespace stored_account_tests
