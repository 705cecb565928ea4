/*
 * Fetches, stores and answers the Boolean feature flags of one account. The service restores
 * stored values into an in-memory snapshot when it is built, and each load turns an account status
 * response into a key-to-value map that goes to a defaults suite named after the workspace. A
 * plain load changes only the suite, while the forced reloads change the snapshot as well. A
 * generation counter ties every write to the user state in which its fetch began, so a result that
 * arrives after clearUser() is dropped.
 */
#include "nvk/AccountFeatureFlags.h"

#include "nvk/AccountEndpoints.h"
#include "nvk/Cancellation.h"
#include "nvk/DefaultsSuites.h"
#include "nvk/StatsigClientManager.h"

#include <exception>
#include <set>

namespace nvk {

template class FeatureFlagManager<AccountFeatureFlag>;

// Named after the file: the library is built in unity units.
namespace account_flags_cpp {

// The texts and places the flag layer's records name on every client.
constexpr std::string_view kServiceFile = "Account/AccountFeatureFlagService";
constexpr std::string_view kServiceID = "AccountFeatureFlags";

std::string keyList(const std::vector<AccountFeatureFlag>& flags) {
    std::string text = "[";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) text += ", ";
        text += rawValue(flags[i].key);
    }
    return text + "]";
}

}  // namespace account_flags_cpp

const std::vector<AccountFeatureFlag>& AccountFeatureFlag::allFlags() {
    // Allocated once and never freed, so the returned reference stays valid even while other
    // statics are destroyed at exit.
    static const auto* flags = new std::vector<AccountFeatureFlag>{
        appPairing,      disableModelUpsell, disableUpgradeUI, disableUpgradeUIDynamic, memoryAvailable,
        quellbarn,       searchTool,         voiceAvailable,   voiceFileUpload,         voiceImageUpload,
        voiceLiveCamera, voiceScreenSharing, voiceTextUpload,  selvoKillswitch,
    };
    return *flags;
}

// An unknown workspace, or an entry without a feature list, gives an empty map, which is different
// from "all off". Otherwise every known key gets an explicit value: a list holding one known name
// and one unrecognised name gives true for the first key, false for all other keys, and no trace
// of the unrecognised name.
AccountFeatureFlagMap accountFeatureFlags(const AccountStatusResponse& response, const WorkspaceID& workspaceID) {
    const auto entry = response.accounts.find(workspaceID);
    if (entry == response.accounts.end() || !entry->second.features) return {};
    std::set<AccountFeatureFlagKey> listed;
    for (const auto& feature : *entry->second.features) {
        if (const auto key = accountFeatureFlagKey(feature)) listed.insert(*key);
    }
    AccountFeatureFlagMap flags;
    for (const auto key : allAccountFeatureFlagKeys) flags.emplace(key, listed.contains(key));
    return flags;
}

AccountFeatureFlagLoader::AccountFeatureFlagLoader(UserWorkspaceID accountID, std::shared_ptr<AccountRetrievalAPI> api)
    : accountID_(std::move(accountID)),
      accountRetrievalAPI_(api ? std::move(api) : accountRetrievalAPIRegistration()()) {}

Async<AccountFeatureFlagMap> AccountFeatureFlagLoader::loadFeatureFlags() {
    // Both values are copied into the coroutine before it waits, so nothing after the wait reads
    // the loader's members.
    const auto api = accountRetrievalAPI_;
    const WorkspaceID workspaceID = accountID_.workspaceID;
    const AccountStatusResponse response = co_await api->accountStatus();
    co_return accountFeatureFlags(response, workspaceID);
}

std::string AccountFeatureFlagCache::suiteName(const WorkspaceID& workspaceID) {
    return defaultsSuiteName("RemoteFeatureFlags." + workspaceID.rawValue());
}

AccountFeatureFlagCache::AccountFeatureFlagCache(const UserWorkspaceID& accountID) {
    const std::string name = suiteName(accountID.workspaceID);
    persistenceStore_ = UserDefaults::suite(name);
    // The store stays null after this. Reads then find nothing and writes do nothing, which leaves
    // the service with its snapshot and the flags' default values.
    if (!persistenceStore_) {
        flagpoleLog().assertionFailure("Unable to create persistence store with name '" + name + "'", {},
                                       LogCallSite(account_flags_cpp::kServiceFile, 158, "init(accountID:)"));
    }
}

std::optional<bool> AccountFeatureFlagCache::value(AccountFeatureFlagKey key) const {
    if (!persistenceStore_) return std::nullopt;
    const auto stored = persistenceStore_->object(rawValue(key));
    return stored ? stored->boolean() : std::nullopt;
}

void AccountFeatureFlagCache::write(const AccountFeatureFlagMap& flags) const {
    if (!persistenceStore_) return;
    for (const auto& [key, value] : flags) {
        std::optional<PropertyList> stored(std::in_place, value);
        persistenceStore_->set(std::move(stored), rawValue(key));
    }
}

void AccountFeatureFlagCache::removeAll() const {
    if (persistenceStore_) removeAllValues(*persistenceStore_);
}

namespace account_flags_cpp {

// An empty make function selects the loader that asks the account API.
std::shared_ptr<AccountFeatureFlagLoaderProtocol> makeLoader(
    const UserWorkspaceID& accountID, const AccountFeatureFlagService::MakeFeatureFlagLoader& make) {
    return make ? make(accountID) : std::make_shared<AccountFeatureFlagLoader>(accountID);
}

// A missing entry, or one that is not a Boolean, is skipped.
AccountFeatureFlagMap restoredFlags(const AccountFeatureFlagCache& cache,
                                    const std::vector<AccountFeatureFlag>& flags) {
    AccountFeatureFlagMap restored;
    for (const auto& flag : flags) {
        if (const auto value = cache.value(flag.key)) restored.insert_or_assign(flag.key, *value);
    }
    return restored;
}

}  // namespace account_flags_cpp

// Initialisation follows the order in which the members are declared. cache_ has to read accountID
// before accountID_ takes it by move, and the loader and the restored snapshot in turn need
// accountID_ and cache_ to be ready.
AccountFeatureFlagService::AccountFeatureFlagService(UserWorkspaceID accountID,
                                                     const std::vector<AccountFeatureFlag>& flags,
                                                     const MakeFeatureFlagLoader& makeFeatureFlagLoader)
    : id_(account_flags_cpp::kServiceID),
      cache_(accountID),
      accountID_(std::move(accountID)),
      featureFlagLoader_(account_flags_cpp::makeLoader(accountID_, makeFeatureFlagLoader)),
      loadedFlags_(account_flags_cpp::restoredFlags(cache_, flags)) {}

// Passes no snapshot update, so flags that are not dynamic keep their current answers, while
// dynamic flags and the next service built for this workspace see the new values. A failed fetch
// is logged and leaves everything as it was.
Async<void> AccountFeatureFlagService::loadFlags() {
    const auto loader = featureFlagLoader_;
    // Read before the request goes out; writeIfCurrent() compares it with the counter when the
    // answer is in.
    const auto started = generation_.load();
    AccountFeatureFlagMap flags;
    try {
        flags = co_await loader->loadFeatureFlags();
    } catch (...) {
        flagpoleLog().error("Could not load the flags", {.error = toError(std::current_exception())},
                            LogCallSite(account_flags_cpp::kServiceFile, 54, "loadFlags()"));
        co_return;
    }
    (void)writeIfCurrent(started, flags, nullptr);
}

// Replaces the whole snapshot as well as writing the suite. Unlike the other two loads it reports
// failure to its caller, by rethrowing the fetch error.
Async<void> AccountFeatureFlagService::forceReloadAllFlags() {
    const auto loader = featureFlagLoader_;
    const auto started = generation_.load();
    AccountFeatureFlagMap flags;
    try {
        flags = co_await loader->loadFeatureFlags();
    } catch (...) {
        flagpoleLog().error("Could not force-reload the flags", {.error = toError(std::current_exception())},
                            LogCallSite(account_flags_cpp::kServiceFile, 68, "forceReloadAllFlags()"));
        throw;
    }
    const bool written =
        writeIfCurrent(started, flags, [&](AccountFeatureFlagMap& loaded) { loaded = flags; });
    // The person it was for has gone: nothing of theirs was applied.
    if (!written) throw CancellationError();
}

Async<void> AccountFeatureFlagService::forceReload(std::vector<AccountFeatureFlag> requested) {
    const auto loader = featureFlagLoader_;
    const auto started = generation_.load();
    AccountFeatureFlagMap flags;
    try {
        flags = co_await loader->loadFeatureFlags();
    } catch (...) {
        flagpoleLog().error("Could not force reload flags " + account_flags_cpp::keyList(requested),
                            {.error = toError(std::current_exception())},
                            LogCallSite(account_flags_cpp::kServiceFile, 91, "forceReload(flags:)"));
        co_return;
    }
    // In request order, so a key requested twice ends as its last request
    // says.
    AccountFeatureFlagMap suite;
    // Kept apart from the suite values because a key the fetch did not return is stored with its
    // default but leaves the snapshot alone. With an empty answer, a requested flag whose default
    // is true is written to the suite as true, and the snapshot keeps whatever it held.
    AccountFeatureFlagMap snapshot;
    for (const auto& flag : requested) {
        const auto fetched = flags.find(flag.key);
        if (fetched == flags.end()) {
            suite.insert_or_assign(flag.key, flag.defaultValue);
            continue;
        }
        suite.insert_or_assign(flag.key, fetched->second);
        snapshot.insert_or_assign(flag.key, fetched->second);
    }
    (void)writeIfCurrent(started, suite, [&](AccountFeatureFlagMap& loaded) {
        for (const auto& [key, value] : snapshot) loaded.insert_or_assign(key, value);
    });
}

// Holds writeLock_ throughout, so clearUser() on another thread waits until the suite and the
// snapshot are both done. A clearUser() made from an observer on this thread needs the lock to be
// re-enterable by its holder.
bool AccountFeatureFlagService::writeIfCurrent(std::uint64_t started, const AccountFeatureFlagMap& suite,
                                               const std::function<void(AccountFeatureFlagMap&)>& updateSnapshot) {
    const std::lock_guard lock(writeLock_);
    for (const auto& entry : suite) {
        // Checked per entry: a suite observer may call clearUser() on this
        // thread while the entries go in.
        if (generation_.load() != started) return false;
        cache_.write({entry});
    }
    // Needed after the loop too: the last write may itself have triggered clearUser(), and an
    // empty suite never enters the loop.
    if (generation_.load() != started) return false;
    if (updateSnapshot) loadedFlags_.withLock(updateSnapshot);
    return true;
}

// Dynamic flags read the suite on each call, then fall back to the snapshot and finally to the
// default. If the suite holds true and the snapshot false, a dynamic flag answers true and any
// other flag false.
bool AccountFeatureFlagService::isEnabled(const AccountFeatureFlag& flag) {
    if (flag.isDynamic) {
        if (const auto stored = cache_.value(flag.key)) return *stored;
    }
    const auto loaded = loadedFlags_.withLock([&](const AccountFeatureFlagMap& map) -> std::optional<bool> {
        const auto found = map.find(flag.key);
        return found == map.end() ? std::nullopt : std::optional<bool>(found->second);
    });
    return loaded.value_or(flag.defaultValue);
}

void AccountFeatureFlagService::clearUser() {
    const std::lock_guard lock(writeLock_);
    // Raised under the write lock, so a fetch already under way fails its generation check and
    // cannot bring back the values erased below.
    ++generation_;
    loadedFlags_.withLock([](AccountFeatureFlagMap& loaded) { loaded.clear(); });
    cache_.removeAll();
}

}  // namespace nvk
