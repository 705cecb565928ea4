#pragma once
// The interpretation of an account-status response: the accounts in the
// response's order, the default account (the first), the active account
// (the one named, when the response has it; else the default) and the
// feature table of each ordered account that reported its features.

#include "nvk/Account.h"
#include "nvk/AccountFeatureFlagKey.h"
#include "nvk/AccountStatusResponse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvk {

// `AccountManager.AccountInfo`.
struct AccountManagerAccountInfo {
    Account activeAccount;
    Account defaultAccount;
    std::vector<Account> accounts;
    std::unordered_map<WorkspaceID, std::unordered_map<AccountFeatureFlagKey, bool>> accountFeatures;
};

// `AccountManager.AccountError`.
struct AccountManagerAccountError {
    enum class Code { noAccountsAvailable };
    static constexpr std::string_view errorDomain = "Account.AccountManager.AccountError";
    Code code = Code::noAccountsAvailable;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    // The device-language text of "No user accounts are available.".
    std::string errorDescription() const;
    friend bool operator==(const AccountManagerAccountError&, const AccountManagerAccountError&) = default;
};

// `AccountStatusResponse.accountInfo(activeAccountID:)`. Throws
// noAccountsAvailable when no ordered ID names an entry. Logs on the
// account log: an ordered ID without entry (error), an active ID the
// response lacks (assertion reported as error).
AccountManagerAccountInfo accountInfo(const AccountStatusResponse& response,
                                      const std::optional<WorkspaceID>& activeAccountID);

}  // namespace nvk
