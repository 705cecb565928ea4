/*
 * Keeps a small record of the last account used in the app group keychain. Saving and loading each
 * run in a task that the caller awaits, and both go through one shared store. Keychain errors are
 * logged and do not reach the caller.
 */
#include "nvk/LastUsedAccountStore.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthLog.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/Task.h"
#include "nvk/URLCoding.h"

namespace nvk {

// The values fill the payload by position, so their order has to follow the field order. Absent
// keys leave their fields empty.
LastUsedAccountStore::Payload LastUsedAccountStore::Payload::decode(Decoder& decoder) {
    auto container = decoder.container();
    return {container.decodeIfPresent<std::string>("fullName"), container.decodeIfPresent<std::string>("initials"),
            container.decodeIfPresent<LoginHint>("loginHint"), container.decodeIfPresent<URL>("profileImageURL")};
}

// Empty fields are left out instead of being written as null, which matches the optional reads in
// decode.
void LastUsedAccountStore::Payload::encode(Encoder& encoder) const {
    auto container = encoder.container();
    if (fullName) container.encode("fullName", *fullName);
    if (initials) container.encode("initials", *initials);
    if (loginHint) container.encode("loginHint", *loginHint);
    if (profileImageURL) container.encode("profileImageURL", *profileImageURL);
}

// Made on first use and never freed. The service and key names identify the saved record, so
// changing either one makes existing data unreachable.
const KeychainValueStore<LastUsedAccountStore::Payload>& LastUsedAccountStore::store() {
    static const auto* made = new KeychainValueStore<Payload>(appGroupKeychain("auth", false), "last_used_account");
    return *made;
}

const StatsigExperimentLayer& LastUsedAccountStore::layer() {
    static const auto* made = new StatsigExperimentLayer("quorrel_ios_last_used_account", false, true);
    return *made;
}

Async<void> LastUsedAccountStore::update(std::optional<Payload> payload) {
    // The payload moves into the closure, so the task owns it. An empty payload is passed to the
    // store like any other.
    Task<void> work([payload = std::move(payload)]() -> Async<void> {
        try {
            store().set(payload);
        } catch (...) {
            authLog().error("Failed to update LastUsedAccountStore", {.error = toError(std::current_exception())},
                            LogCallSite("Auth/LastUsedAccountStore", 0, "update(_:)"));
        }
        co_return;
    });
    // Waits until the write has been tried, but a return does not prove that it succeeded.
    co_await work.value();
}

// An empty result can mean that nothing is stored or that the read failed; only the log tells
// which.
Async<std::optional<LastUsedAccountStore::Payload>> LastUsedAccountStore::load() {
    Task<std::optional<Payload>> work([]() -> Async<std::optional<Payload>> {
        try {
            co_return store().get();
        } catch (...) {
            authLog().error("Failed to load LastUsedAccountStore", {.error = toError(std::current_exception())},
                            LogCallSite("Auth/LastUsedAccountStore", 0, "load()"));
        }
        co_return std::nullopt;
    });
    co_return co_await work.value();
}

}  // namespace nvk
