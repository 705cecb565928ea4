#pragma once
// A session signed in earlier that a first launch could offer to restore,
// its display hint, and the remote switch that decides whether restoring
// is offered. This platform keeps no snapshot: the store answers none.

#include "nvk/Async.h"
#include "nvk/Codable.h"
#include "nvk/Date.h"
#include "nvk/Decoder.h"
#include "nvk/URL.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

struct StatsigExperimentLayer;

// Coded as {"email": {"_0": "<address>"}} or {"phoneNumber": {"_0": ...}};
// decoding ignores other keys and needs exactly one case key.
struct RestorableSessionDisplayContact {
    enum class Kind { email, phoneNumber };
    Kind kind;
    std::string value;

    static RestorableSessionDisplayContact decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const RestorableSessionDisplayContact&, const RestorableSessionDisplayContact&) = default;
};

struct RestorableSessionDisplayHint {
    std::string displayName;
    RestorableSessionDisplayContact contact;
    std::optional<URL> pictureURL;
    friend bool operator==(const RestorableSessionDisplayHint&, const RestorableSessionDisplayHint&) = default;
};

class FirstLaunchSessionSnapshotStore {
public:
    FirstLaunchSessionSnapshotStore() = delete;

    struct RestorableSession {
        Data archivedCredentials;
        std::optional<std::string> displayName;
        std::optional<RestorableSessionDisplayContact> contact;
        std::optional<URL> pictureURL;
        Date createdAt;

        static RestorableSession decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const RestorableSession&, const RestorableSession&) = default;
    };

    struct RolloutState {
        bool isEligibleForRestore = false;
        bool isRestoreKillSwitchEnabled = false;
        // The kill switch wins over eligibility.
        bool allowsRestore() const { return isEligibleForRestore && !isRestoreKillSwitchEnabled; }

        static RolloutState decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const RolloutState&, const RolloutState&) = default;
    };

    static Async<std::optional<RestorableSession>> restorableSession() { co_return std::nullopt; }
    static Async<void> saveSessionSnapshot() { co_return; }
    static Async<void> discardSessionSnapshot() { co_return; }
    static Async<bool> canRestoreSession() { co_return false; }
};

class RestorableSessionRollout {
public:
    RestorableSessionRollout() = delete;
    // "quorrel_ios_restorable_auth_session": "is_enabled" and
    // "is_kill_switch_enabled", both false by default.
    static const StatsigExperimentLayer& layer();
    static Async<FirstLaunchSessionSnapshotStore::RolloutState> loadRemoteState();
};

}  // namespace nvk
