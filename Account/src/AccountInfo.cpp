/*
 * Turns an account status response into the list of accounts in server order, the default account,
 * the active account and a table of features per account. The ordering list decides what is
 * included: IDs it names without a matching account are logged and skipped, and accounts it does
 * not name stay out of the list.
 */
#include "nvk/AccountInfo.h"

#include "nvk/AccountLog.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/Error.h"

#include <unordered_set>

namespace nvk {

const Log& accountLog() {
    // Never freed, so code that logs during exit still finds it.
    static const Log* log = new Log("account");
    return *log;
}

std::string AccountManagerAccountError::errorDescription() const {
    return CustomLocalizedStringKey("No user accounts are available.").localizedString();
}

AccountManagerAccountInfo accountInfo(const AccountStatusResponse& response,
                                      const std::optional<WorkspaceID>& activeAccountID) {
    const LogCallSite site("Account/AccountInfo", __LINE__, "accountInfo(activeAccountID:)");
    std::unordered_map<WorkspaceID, Account> byID;
    byID.reserve(response.accounts.size());
    for (const auto& [id, entry] : response.accounts) byID.emplace(id, Account::make(entry));

    // One record per missing ID for the first few only: the ordering is
    // the server's, and one answer must not flood the log.
    constexpr std::size_t kMissingIDRecords = 5;
    std::size_t missing = 0;
    std::vector<Account> ordered;
    ordered.reserve(response.accountOrdering.size());
    for (const auto& id : response.accountOrdering) {
        const auto found = byID.find(id);
        if (found == byID.end()) {
            if (++missing <= kMissingIDRecords) {
                accountLog().error("Account ID " + id.rawValue() + " present in account ordering missing from account array",
                                   {}, site);
            }
            continue;
        }
        ordered.push_back(found->second);
    }
    // Seven missing IDs give five single records and then this one, which reports the remaining 2.
    if (missing > kMissingIDRecords) {
        accountLog().error("More account IDs present in account ordering missing from account array: " +
                               std::to_string(missing - kMissingIDRecords),
                           {}, site);
    }
    // Everything below relies on at least one account, starting with front().
    if (ordered.empty()) raise(AccountManagerAccountError{});

    const Account& defaultAccount = ordered.front();
    const Account* active = &defaultAccount;
    if (activeAccountID) {
        // Searched among all accounts, not just the ordered ones, so a selection missing from the
        // ordering is still honoured. If it is in neither, the default account stays active.
        if (const auto found = byID.find(*activeAccountID); found != byID.end()) {
            active = &found->second;
        } else {
            std::vector<std::string> ids;
            ids.reserve(byID.size());
            for (const auto& [id, account] : byID) ids.push_back(id.rawValue());
            accountLog().assertionFailureAsError(
                "Received an account response missing the current active account ID",
                {.attributes = LogAttributes{{"ios.active_account_id", activeAccountID->rawValue()},
                                             {"ios.account_ids", ids}}},
                site);
        }
    }

    // Braced initialisers are evaluated left to right, so the active and default accounts are
    // copied before the vector they may point into is moved.
    AccountManagerAccountInfo info{*active, defaultAccount, std::move(ordered), {}};
    const std::unordered_set<WorkspaceID> orderedIDs(response.accountOrdering.begin(), response.accountOrdering.end());
    for (const auto& [id, entry] : response.accounts) {
        // Such accounts get no table at all, while the others get a value for every known key,
        // false unless listed.
        if (!entry.features || !orderedIDs.contains(id)) continue;
        std::unordered_map<AccountFeatureFlagKey, bool> flags;
        for (const auto key : allAccountFeatureFlagKeys) flags.emplace(key, false);
        for (const auto& feature : *entry.features) {
            if (const auto key = accountFeatureFlagKey(feature)) flags[*key] = true;
        }
        info.accountFeatures.emplace(id, std::move(flags));
    }
    return info;
}

}  // namespace nvk
