/*
 * Checks how accountInfo turns an account response into an ordered list, a default account, an
 * active account and a feature table. Each test builds the response from entries plus a separate
 * ordering, since the two may disagree, and compares workspace IDs. Error records and events land
 * in a shared journal that the take functions empty, so a test that checks them drains it first.
 */
#include "AccountTestSupport.h"
#include "nvk/AccountInfo.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_info_tests {

using account_test_support::EntryFields;
using account_test_support::response;
using account_test_support::takeAccountEvents;
using account_test_support::takeAccountRecords;

std::vector<std::string> ids(const std::vector<Account>& accounts) {
    std::vector<std::string> out;
    for (const auto& account : accounts) out.push_back(account.workspaceID.rawValue());
    return out;
}

TEST(AccountInfoTests, TheOrderDecidesTheListAndTheDefault) {
    account_test_support::journal();
    (void)takeAccountEvents();
    struct Row {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> ordering;
        std::vector<std::string> accounts;  // empty: noAccountsAvailable
        std::vector<std::string> records;
    };
    const std::string missing = " present in account ordering missing from account array";
    const Row rows[] = {
        {"reordered", {"a", "b"}, {"b", "a"}, {"b", "a"}, {}},
        {"an ordered ID without entry", {"a"}, {"a", "x"}, {"a"}, {"error:Account ID x" + missing}},
        {"repeated", {"a"}, {"a", "a"}, {"a", "a"}, {}},
        {"unordered entries", {"a", "b"}, {"b"}, {"b"}, {}},
        {"empty order", {"a"}, {}, {}, {}},
        {"no entries", {}, {"a", "b"}, {}, {"error:Account ID a" + missing, "error:Account ID b" + missing}},
        // The first five missing IDs each, then one record for the rest.
        {"many ordered IDs without entries",
         {"a"},
         {"1", "2", "a", "3", "4", "5", "6", "7", "8"},
         {"a"},
         {"error:Account ID 1" + missing, "error:Account ID 2" + missing, "error:Account ID 3" + missing,
          "error:Account ID 4" + missing, "error:Account ID 5" + missing,
          "error:More account IDs present in account ordering missing from account array: 3"}},
    };
    // In the last row, eight of the nine ordered IDs have no entry: five get a record each and the
    // closing record counts the remaining 3.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<EntryFields> fieldsList;
        for (const auto& id : row.entries) fieldsList.push_back({.id = id});
        const auto status = response(fieldsList, row.ordering);
        // With no account left to be the default, accountInfo throws instead of returning an empty
        // list. An entry outside the order doesn't count, so {"a"} with an empty order throws too.
        if (row.accounts.empty()) {
            try {
                (void)accountInfo(status, std::nullopt);
                ADD_FAILURE() << "no error";
            } catch (const TypedError<AccountManagerAccountError>& error) {
                EXPECT_EQ(error.payload().code, AccountManagerAccountError::Code::noAccountsAvailable);
            }
        } else {
            const auto info = accountInfo(status, std::nullopt);
            EXPECT_EQ(ids(info.accounts), row.accounts);
            EXPECT_EQ(info.defaultAccount.workspaceID.rawValue(), row.accounts.front());
            // Without a named active account, the default takes that role.
            EXPECT_EQ(info.activeAccount, info.defaultAccount);
        }
        // Read after both branches, so records written before a throw are compared too, and the
        // next row starts with an empty journal.
        EXPECT_EQ(takeAccountRecords(), row.records);
    }
}

TEST(AccountInfoTests, TheActiveAccountIsTheNamedOneWhenTheResponseHasIt) {
    account_test_support::journal();
    (void)takeAccountEvents();
    // The entry "hidden" has no place in the order, which keeps it out of the list but not out of
    // the response.
    const auto status = response({{.id = "a"}, {.id = "b"}, {.id = "hidden"}}, {"a", "b"});

    EXPECT_EQ(accountInfo(status, WorkspaceID("b")).activeAccount.workspaceID.rawValue(), "b");
    // In the response but not in the order: still the active account.
    const auto hidden = accountInfo(status, WorkspaceID("hidden"));
    EXPECT_EQ(hidden.activeAccount.workspaceID.rawValue(), "hidden");
    EXPECT_EQ(ids(hidden.accounts), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(takeAccountEvents().empty());

    // "gone" is in neither the entries nor the order, so the active account falls back to the
    // default "a" and one error event is written.
    const auto gone = accountInfo(status, WorkspaceID("gone"));
    EXPECT_EQ(gone.activeAccount.workspaceID.rawValue(), "a");
    const auto events = takeAccountEvents();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].message, "Received an account response missing the current active account ID");
    EXPECT_EQ(events[0].level, LogLevel::error);
    ASSERT_TRUE(events[0].attributes);
    EXPECT_TRUE(events[0].attributes->contains("ios.active_account_id"));
    EXPECT_TRUE(events[0].attributes->contains("ios.account_ids"));
}

TEST(AccountInfoTests, FeaturesAreTabledForOrderedEntriesThatReportThem) {
    // The entries differ in one respect each: "a" repeats a feature, "b" reports only an unknown
    // one, "c" reports none and "d" is missing from the order.
    const auto status = response({{.id = "a", .features = std::vector<std::string>{"search_tool", "search_tool"}},
                                  {.id = "b", .features = std::vector<std::string>{"brand_new"}},
                                  {.id = "c"},
                                  {.id = "d", .features = std::vector<std::string>{"search_tool"}}},
                                 {"a", "b", "c"});
    const auto info = accountInfo(status, std::nullopt);
    ASSERT_EQ(info.accountFeatures.size(), 2U);
    for (const auto key : allAccountFeatureFlagKeys) {
        // at() throws for an absent key, so a reported entry must have a value for each known
        // flag, false where the feature wasn't named.
        EXPECT_EQ(info.accountFeatures.at(WorkspaceID("a")).at(key), key == AccountFeatureFlagKey::searchTool);
        EXPECT_FALSE(info.accountFeatures.at(WorkspaceID("b")).at(key));
    }
    EXPECT_FALSE(info.accountFeatures.contains(WorkspaceID("c")));
    EXPECT_FALSE(info.accountFeatures.contains(WorkspaceID("d")));
}

}  // namespace account_info_tests
}  // namespace nvk
