/*
 * Encodes and decodes the session snapshot kept for restoring a login, and reads the rollout flags
 * that go with it. The snapshot holds archived credentials and a creation time, plus optional
 * details for display. The display contact is a tagged value: one key names the case and "_0"
 * inside it holds the text. The rollout flags come from an experiment layer and are packed into
 * the same state type that can be encoded here.
 */
#include "nvk/RestorableSession.h"

#include "nvk/Encoder.h"
#include "nvk/FeatureFlagModels.h"
#include "nvk/URLCoding.h"

#include <array>

namespace nvk {

namespace {

// The index is the numeric Kind in both directions, so this order and the enum have to change
// together.
constexpr std::array<std::string_view, 2> kContactCases{"email", "phoneNumber"};

}  // namespace

RestorableSessionDisplayContact RestorableSessionDisplayContact::decode(Decoder& decoder) {
    auto container = decoder.container();
    std::optional<std::size_t> found;
    std::size_t count = 0;
    for (std::size_t i = 0; i < kContactCases.size(); ++i) {
        if (container.contains(kContactCases[i])) {
            found = i;
            ++count;
        }
    }
    // Requires exactly one known key. Both keys together are ambiguous and refused like neither;
    // keys outside the table are ignored.
    if (count != 1) {
        throw DecodingError::typeMismatch("RestorableSessionDisplayContact",
                                          {container.codingPath(), "Invalid number of keys found, expected one.", nullptr});
    }
    auto nested = container.nestedContainer(kContactCases[*found]);
    return {static_cast<Kind>(*found), nested.decode<std::string>("_0")};
}

void RestorableSessionDisplayContact::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.nestedContainer(kContactCases[static_cast<std::size_t>(kind)]).encode("_0", value);
}

FirstLaunchSessionSnapshotStore::RestorableSession FirstLaunchSessionSnapshotStore::RestorableSession::decode(
    Decoder& decoder) {
    auto container = decoder.container();
    // The values are listed in field order, and braces evaluate them left to right. Credentials
    // and creation time are required; the other three may be absent.
    return {container.decode<Data>("archivedCredentials"), container.decodeIfPresent<std::string>("displayName"),
            container.decodeIfPresent<RestorableSessionDisplayContact>("contact"),
            container.decodeIfPresent<URL>("pictureURL"), container.decode<Date>("createdAt")};
}

void FirstLaunchSessionSnapshotStore::RestorableSession::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("archivedCredentials", archivedCredentials);
    // An absent detail leaves its key out, which decodeIfPresent reads back as absent.
    if (displayName) container.encode("displayName", *displayName);
    if (contact) container.encode("contact", *contact);
    if (pictureURL) container.encode("pictureURL", *pictureURL);
    container.encode("createdAt", createdAt);
}

FirstLaunchSessionSnapshotStore::RolloutState FirstLaunchSessionSnapshotStore::RolloutState::decode(Decoder& decoder) {
    auto container = decoder.container();
    return {container.decode<bool>("isEligibleForRestore"), container.decode<bool>("isRestoreKillSwitchEnabled")};
}

void FirstLaunchSessionSnapshotStore::RolloutState::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("isEligibleForRestore", isEligibleForRestore);
    container.encode("isRestoreKillSwitchEnabled", isRestoreKillSwitchEnabled);
}

// Built on first use and then shared. It is deliberately left allocated, so the returned reference
// stays valid even while static objects are destroyed at exit.
const StatsigExperimentLayer& RestorableSessionRollout::layer() {
    static const auto* made = new StatsigExperimentLayer("quorrel_ios_restorable_auth_session", false, true);
    return *made;
}

Async<FirstLaunchSessionSnapshotStore::RolloutState> RestorableSessionRollout::loadRemoteState() {
    const SourceLocation here("Auth/RestorableSession", 0, "loadRemoteState()");
    // Taken once, so both flags are read from the same object. Each falls back to false: without a
    // value the session is not eligible and the kill switch is off.
    const auto current = layer().current();
    co_return FirstLaunchSessionSnapshotStore::RolloutState{current->value<bool>("is_enabled", false, here),
                                                            current->value<bool>("is_kill_switch_enabled", false, here)};
}

}  // namespace nvk
