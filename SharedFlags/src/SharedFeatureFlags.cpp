/*
 * Makes the gates, experiments, layers and dynamic config that several features share, plus two
 * readers that turn them into plain Booleans. Most declarations sit behind a function-local static
 * that is filled on first call and never freed, so callers may keep the reference. Declaring
 * something evaluates nothing; evaluation happens only when a reader asks.
 */
#include "nvk/SharedFeatureFlags.h"

#ifndef NVK_DISABLE_DESKTOP_ENCRYPTION_GATE
#error "NVK_DISABLE_DESKTOP_ENCRYPTION_GATE is set by SharedFlags/CMakeLists.txt"
#endif

namespace nvk {

namespace {

// Allocates a new flag on each call, so it belongs only in a static initialiser, as in the macro
// below.
const StatsigFeatureFlag& declaredFlag(const char* key, bool dynamic) { return *new StatsigFeatureFlag(key, dynamic); }

// Layers made here are not dynamic and log exposures automatically.
const StatsigExperimentLayer& declaredLayer(const char* name) { return *new StatsigExperimentLayer(name, false, true); }

constexpr std::string_view kDesktopEncryptionGate = NVK_DISABLE_DESKTOP_ENCRYPTION_GATE;
// A wrong build setting stops compilation instead of yielding a gate that never matches its wire
// name. The prefix alone has 24 characters and fails the size test; the default with "encryption"
// has 34 and passes.
static_assert(kDesktopEncryptionGate.starts_with("quorrel-desktop-disable-") &&
                  kDesktopEncryptionGate.size() > std::string_view("quorrel-desktop-disable-").size() &&
                  kDesktopEncryptionGate.size() <= 100,
              "the desktop encryption gate is \"quorrel-desktop-disable-\" and a suffix, at most 100 characters");

}  // namespace

namespace ModelIntelligenceSheetExperiment {

const StatsigExperiment& experiment() {
    static const auto* made = new StatsigExperiment("new_model_picker_experience", false, true);
    return *made;
}

// Fetches the experiment again on each call, and a stored value that is not a Boolean, such as the
// string "yes", reads as false.
bool isEnabled() { return experiment().current()->value<bool>("enabled", false); }

}  // namespace ModelIntelligenceSheetExperiment

const StatsigExperimentLayer& liquidGlassExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel-ios-liquid-glass");
    return layer;
}

const StatsigExperimentLayer& vostraMergedHistoryExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel-ios-vostra-merged-history");
    return layer;
}

const StatsigExperimentLayer& performanceExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel-ios-performance");
    return layer;
}

// Each expansion defines a separate function with its own static, so one gate cannot return
// another's object. The macro is undefined after the list to keep it local.
#define NVK_SHARED_GATE(function, key, dynamic)                   \
    const StatsigFeatureFlag& function() {                        \
        static const auto& flag = declaredFlag(key, dynamic);     \
        return flag;                                              \
    }

// The last argument is the gate's dynamic setting. It is part of the declaration and varies from
// gate to gate, so copy a row with care.
NVK_SHARED_GATE(disableThemeColorsFlag, "quorrel-ios-disable-theme-colors", false)
NVK_SHARED_GATE(enableCrossSellRolloutFlag, "quorrel-ios-enable-cross-sell-rollout", true)
NVK_SHARED_GATE(veskDownloadInstallerFlag, "vesk-download-installer", true)
NVK_SHARED_GATE(citationWebsitesListSheetEnabledFlag, "quorrel-citation-websites-list-sheet-enabled", true)
NVK_SHARED_GATE(showConnectorsFlag, "quorrel-ios-show-connectors", false)
NVK_SHARED_GATE(bexilStoreFlag, "quorrel-bexil-store", false)
NVK_SHARED_GATE(yeltSidebarProjectsEnabledFlag, "quorrel-ios-enable-yelt-sidebar-projects", true)
NVK_SHARED_GATE(disableDesktopEncryptionFlag, NVK_DISABLE_DESKTOP_ENCRYPTION_GATE, false)
NVK_SHARED_GATE(disableAppleLoginFlag, "quorrel-ios-disable-apple-login", false)
NVK_SHARED_GATE(torvanelEnabledFlag, "quorrel-ios-enable-torvanel", true)
NVK_SHARED_GATE(memoryDefaultOffFlag, "quorrel-ios-memory-default-off", true)
NVK_SHARED_GATE(tarnikVossAvailableFlag, "quorrel-ios-tarnik-voss-available", true)
NVK_SHARED_GATE(modelPickerUseUserDefaultConfigFlag, "quorrel-model-picker-use-user-default-config", true)
NVK_SHARED_GATE(professionalDomainsFlag, "professional-domains", true)
NVK_SHARED_GATE(voiceDisabledFlag, "quorrel-ios-voice-disabled", true)
NVK_SHARED_GATE(disablePostVoiceFeedbackFlag, "quorrel-ios-disable-post-voice-feedback", true)
NVK_SHARED_GATE(disablePostVoiceBannerFlag, "quorrel-ios-disable-post-voice-banner", true)
NVK_SHARED_GATE(voiceEnableVoiceTrainingPromptFlag, "quorrel-ios-voice-enable-voice-training-prompt", true)

#undef NVK_SHARED_GATE

StatsigFeatureFlag disableHelperLaunchAgentFlag() {
    // Returned by value with no static, so callers get equal flags at different addresses and must
    // compare them by value.
    return StatsigFeatureFlag("quorrel-ios-disable-helper-launch-agent", false);
}

const StatsigRemoteConfig& quellbarnNuxV2PromptRemoteConfig() {
    static const auto* made = new StatsigRemoteConfig("quellbarn_nux_v2_prompt", true);
    return *made;
}

bool ThemeColorConfiguration::enabled() {
    // The gate disables, so its answer is inverted: a gate that is on gives false, and one that is
    // off or has no value gives true.
    return !disableThemeColorsFlag().isEnabled(
        LogCallSite("SharedFlags/StatsigExperimentLayer+ThemeColor", 7, "enabled"));
}

}  // namespace nvk
