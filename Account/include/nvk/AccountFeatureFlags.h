#pragma once
// Feature flags of one account, switched by the server's account status
// rather than by the experimentation client, read exactly as gates are
// (through a FeatureFlagManager).
//
// Values reach a service in two steps: a load fetches the account status
// and writes every value to the workspace's user-defaults suite
// ("RemoteFeatureFlags." and the workspace ID, shared by every user of the
// workspace); a service reads the suite once, when it is made, and answers
// non-dynamic flags from that snapshot for its lifetime. Dynamic flags read
// the suite (kept in memory by user defaults) on every evaluation; a forced
// reload also replaces the snapshot.
//
// clearUser() ends every load that started before it: whatever such a load
// fetches afterwards is dropped, so once clearUser() has returned every
// flag reads its default until a load started after it completes.
//
// Every member may be called from any thread. The snapshot's lock is held
// only to read, set, replace or empty it, never across a request or a
// user-defaults access. A second lock (recursive, as a suite observer may
// call back on the writing thread) orders a load's writes of the suite and
// the snapshot against clearUser(); it is never held across a request.

#include "nvk/AccountFeatureFlagKey.h"
#include "nvk/AccountScopedResponseCache.h"
#include "nvk/Async.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/UserDefaults.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nvk {

class AccountRetrievalAPI;
using UserID = Tagged<UserIDTag>;

struct AccountFeatureFlag {
    using Key = AccountFeatureFlagKey;

    AccountFeatureFlagKey key;
    bool defaultValue = false;
    // Read from the suite on every evaluation (true) or from the service's
    // snapshot (false).
    bool isDynamic = false;

    friend bool operator==(const AccountFeatureFlag&, const AccountFeatureFlag&) = default;

    // The declared flags; every default is false. disableUpgradeUI is
    // declared twice (dynamic and not); veskAvailable has no declaration.
    static const AccountFeatureFlag appPairing;
    static const AccountFeatureFlag selvoKillswitch;
    static const AccountFeatureFlag disableUpgradeUIDynamic;
    static const AccountFeatureFlag disableUpgradeUI;
    static const AccountFeatureFlag disableModelUpsell;
    static const AccountFeatureFlag voiceAvailable;
    static const AccountFeatureFlag voiceTextUpload;
    static const AccountFeatureFlag voiceImageUpload;
    static const AccountFeatureFlag voiceFileUpload;
    static const AccountFeatureFlag voiceLiveCamera;
    static const AccountFeatureFlag voiceScreenSharing;
    static const AccountFeatureFlag memoryAvailable;
    static const AccountFeatureFlag quellbarn;
    static const AccountFeatureFlag searchTool;

    // What every service the account container makes restores: the 14
    // declarations (13 distinct keys), made once.
    static const std::vector<AccountFeatureFlag>& allFlags();
};

inline constexpr AccountFeatureFlag AccountFeatureFlag::appPairing{AccountFeatureFlagKey::appPairing, false, true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::selvoKillswitch{AccountFeatureFlagKey::selvoKillswitch, false,
                                                                        false};
inline constexpr AccountFeatureFlag AccountFeatureFlag::disableUpgradeUIDynamic{AccountFeatureFlagKey::disableUpgradeUI,
                                                                                false, true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::disableUpgradeUI{AccountFeatureFlagKey::disableUpgradeUI, false,
                                                                         false};
inline constexpr AccountFeatureFlag AccountFeatureFlag::disableModelUpsell{AccountFeatureFlagKey::disableModelUpsell,
                                                                           false, false};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceAvailable{AccountFeatureFlagKey::voiceAvailable, false,
                                                                       true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceTextUpload{AccountFeatureFlagKey::voiceTextUpload, false,
                                                                        true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceImageUpload{AccountFeatureFlagKey::voiceImageUpload, false,
                                                                         true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceFileUpload{AccountFeatureFlagKey::voiceFileUpload, false,
                                                                        true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceLiveCamera{AccountFeatureFlagKey::voiceLiveCamera, false,
                                                                        true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::voiceScreenSharing{AccountFeatureFlagKey::voiceScreenSharing,
                                                                           false, true};
inline constexpr AccountFeatureFlag AccountFeatureFlag::memoryAvailable{AccountFeatureFlagKey::memoryAvailable, false,
                                                                        false};
inline constexpr AccountFeatureFlag AccountFeatureFlag::quellbarn{AccountFeatureFlagKey::quellbarn, false, false};
inline constexpr AccountFeatureFlag AccountFeatureFlag::searchTool{AccountFeatureFlagKey::searchTool, false, false};

// At most one value per key.
using AccountFeatureFlagMap = std::map<AccountFeatureFlagKey, bool>;

// The flags of one account in a status response: empty when the response
// lacks the account or its feature list, else all 14 keys, true for the
// recognised features listed (unrecognised names skipped).
AccountFeatureFlagMap accountFeatureFlags(const AccountStatusResponse& response, const WorkspaceID& workspaceID);

class AccountFeatureFlagLoaderProtocol {
public:
    virtual ~AccountFeatureFlagLoaderProtocol() = default;
    virtual Async<AccountFeatureFlagMap> loadFeatureFlags() = 0;
};

class AccountFeatureFlagLoader final : public AccountFeatureFlagLoaderProtocol {
public:
    // api: the shared container's "accountRetrievalAPI" when null.
    explicit AccountFeatureFlagLoader(UserWorkspaceID accountID, std::shared_ptr<AccountRetrievalAPI> api = nullptr);

    // The status request's error reaches the caller unchanged.
    Async<AccountFeatureFlagMap> loadFeatureFlags() override;

    const UserWorkspaceID& accountID() const noexcept { return accountID_; }

private:
    UserWorkspaceID accountID_;
    std::shared_ptr<AccountRetrievalAPI> accountRetrievalAPI_;
};

// The workspace's persistent flag values: one Boolean per key's raw value.
class AccountFeatureFlagCache final {
public:
    // A suite the platform refuses leaves the store absent (reported as an
    // assertion failure on the "flagpole" log): reads miss, writes are
    // skipped.
    explicit AccountFeatureFlagCache(const UserWorkspaceID& accountID);

    // "<application identifier base>.RemoteFeatureFlags.<workspace ID>".
    static std::string suiteName(const WorkspaceID& workspaceID);

    const std::shared_ptr<UserDefaults>& persistenceStore() const noexcept { return persistenceStore_; }
    // A stored Boolean; anything else counts as missing.
    std::optional<bool> value(AccountFeatureFlagKey key) const;
    void write(const AccountFeatureFlagMap& flags) const;
    // Empties the suite.
    void removeAll() const;

private:
    std::shared_ptr<UserDefaults> persistenceStore_;
};

class AccountFeatureFlagService final : public FeatureFlagService<AccountFeatureFlag> {
public:
    using MakeFeatureFlagLoader =
        std::function<std::shared_ptr<AccountFeatureFlagLoaderProtocol>(const UserWorkspaceID&)>;

    // flags: the declarations whose values the snapshot restores from the
    // suite. makeFeatureFlagLoader is called once; by default it makes an
    // AccountFeatureFlagLoader for the account.
    AccountFeatureFlagService(UserWorkspaceID accountID, const std::vector<AccountFeatureFlag>& flags,
                              const MakeFeatureFlagLoader& makeFeatureFlagLoader = {});

    std::string id() const override { return id_; }
    std::string name() const override { return id_; }
    std::string providerName() const override { return id_; }
    // Writes the fetched values to the suite; the snapshot stays. Failures
    // are logged, never thrown.
    Async<void> loadFlags() override;
    // Writes the fetched values and replaces the snapshot; a failure is
    // logged and rethrown. Ended by clearUser(): CancellationError.
    Async<void> forceReloadAllFlags() override;
    // Per requested flag: the fetched value to the suite and the snapshot,
    // or, when the answer lacks the key, the flag's default to the suite
    // alone. Failures are logged, never thrown.
    Async<void> forceReload(std::vector<AccountFeatureFlag> flags) override;
    bool isEnabled(const AccountFeatureFlag& flag) override;
    // Empties the snapshot and the suite, and ends the loads under way.
    void clearUser() override;
    void updateUser(const std::optional<FeatureFlagUser>&) override {}

    const UserWorkspaceID& accountID() const noexcept { return accountID_; }
    const AccountFeatureFlagCache& cache() const noexcept { return cache_; }

private:
    // Under writeLock_: the suite entries, then updateSnapshot under the
    // snapshot's lock, unless clearUser() has run since `started` (then
    // false, and nothing more is written).
    bool writeIfCurrent(std::uint64_t started, const AccountFeatureFlagMap& suite,
                        const std::function<void(AccountFeatureFlagMap&)>& updateSnapshot);

    std::string id_;
    AccountFeatureFlagCache cache_;
    UserWorkspaceID accountID_;
    std::shared_ptr<AccountFeatureFlagLoaderProtocol> featureFlagLoader_;
    OSAllocatedUnfairLock<AccountFeatureFlagMap> loadedFlags_;
    std::recursive_mutex writeLock_;
    // One more per clearUser(); changed under writeLock_.
    std::atomic<std::uint64_t> generation_{0};
};

using AccountFeatureFlagManager = FeatureFlagManager<AccountFeatureFlag>;
extern template class FeatureFlagManager<AccountFeatureFlag>;

}  // namespace nvk
