/*
 * Translates feature flag keys to and from their text names, and maps the features of an account
 * status response onto them. Text or features without a known case give an empty result.
 */
#include "nvk/AccountFeatureFlagKey.h"

namespace nvk {

namespace {
// A name's position is its enumerator's value, so "searchTool" at index 12 belongs to the key of
// value 12. The length is written out: an extra name fails to compile, but a missing one leaves an
// empty entry at the end, so update both together.
constexpr std::array<std::string_view, 14> kRawValues{
    "appPairing",      "selvoKillswitch",  "disableUpgradeUI", "disableModelUpsell", "voiceAvailable",
    "voiceTextUpload", "voiceImageUpload", "voiceFileUpload",  "voiceLiveCamera",    "voiceScreenSharing",
    "memoryAvailable", "quellbarn",        "searchTool",       "veskAvailable",
};
}  // namespace

std::string_view rawValue(AccountFeatureFlagKey key) { return kRawValues[static_cast<std::size_t>(key)]; }

std::optional<AccountFeatureFlagKey> accountFeatureFlagKey(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        // The match is exact and case-sensitive.
        if (kRawValues[i] == raw) return static_cast<AccountFeatureFlagKey>(i);
    }
    return std::nullopt;
}

AccountFeatureFlagKey accountFeatureFlagKey(KnownAccountStatusResponseFeature feature) {
    using F = KnownAccountStatusResponseFeature;
    using K = AccountFeatureFlagKey;
    // By case name: the two enumerations declare their cases in different orders.
    switch (feature) {
    case F::appPairing: return K::appPairing;
    case F::disableUpgradeUI: return K::disableUpgradeUI;
    case F::selvoKillswitch: return K::selvoKillswitch;
    case F::disableModelUpsell: return K::disableModelUpsell;
    case F::voiceAvailable: return K::voiceAvailable;
    case F::voiceTextUpload: return K::voiceTextUpload;
    case F::voiceImageUpload: return K::voiceImageUpload;
    case F::voiceFileUpload: return K::voiceFileUpload;
    case F::voiceLiveCamera: return K::voiceLiveCamera;
    case F::voiceScreenSharing: return K::voiceScreenSharing;
    case F::memoryAvailable: return K::memoryAvailable;
    case F::searchTool: return K::searchTool;
    case F::veskAvailable: return K::veskAvailable;
    case F::quellbarn: return K::quellbarn;
    }
    return K::appPairing;
}

std::optional<AccountFeatureFlagKey> accountFeatureFlagKey(
    const ResilientCodableEnum<KnownAccountStatusResponseFeature>& feature) {
    // Only a recognized feature reaches the switch above; any other gives no key, so callers can
    // skip it.
    if (const auto known = feature.knownValue()) return accountFeatureFlagKey(*known);
    return std::nullopt;
}

}  // namespace nvk
