#pragma once
// Who signed in last on this device, so that a sign-in screen can offer
// the account again: kept in the app-group keychain ("auth" service, key
// "last_used_account"), where the maker's applications sharing the access
// group see it. Failures are logged on the "auth" log, never thrown.

#include "nvk/Async.h"
#include "nvk/Codable.h"
#include "nvk/KeychainValueStore.h"
#include "nvk/LoginOptions.h"
#include "nvk/URL.h"

#include <optional>
#include <string>

namespace nvk {

struct StatsigExperimentLayer;

class LastUsedAccountStore {
public:
    LastUsedAccountStore() = delete;

    struct Payload {
        std::optional<std::string> fullName;
        std::optional<std::string> initials;
        std::optional<LoginHint> loginHint;
        std::optional<URL> profileImageURL;

        static Payload decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const Payload&, const Payload&) = default;
    };

    // Made once, on first use, on the default keychain back-end.
    static const KeychainValueStore<Payload>& store();
    // "quorrel_ios_last_used_account": declared, read by nobody here.
    static const StatsigExperimentLayer& layer();

    // Each runs the keychain work in a task of its own and waits for it.
    // None deletes the record.
    static Async<void> update(std::optional<Payload> payload);
    static Async<std::optional<Payload>> load();
};

}  // namespace nvk
