#pragma once
// Gates, experiments, layers and dynamic configs that several features
// share. Each is made once, on first use, and kept for the process (except
// where noted); reading one evaluates nothing. Names are wire identifiers,
// used exactly as written.

#include "nvk/FeatureFlagModels.h"

namespace nvk {

// --- Experiments and layers ---

namespace ModelIntelligenceSheetExperiment {
// "new_model_picker_experience"
const StatsigExperiment& experiment();
// The experiment's "enabled", false when missing.
bool isEnabled();
}  // namespace ModelIntelligenceSheetExperiment

const StatsigExperimentLayer& liquidGlassExperimentLayer();           // "quorrel-ios-liquid-glass"
const StatsigExperimentLayer& vostraMergedHistoryExperimentLayer();   // "quorrel-ios-vostra-merged-history"
const StatsigExperimentLayer& performanceExperimentLayer();           // "quorrel-ios-performance"

// --- Gates ---

const StatsigFeatureFlag& disableThemeColorsFlag();                 // "quorrel-ios-disable-theme-colors"
const StatsigFeatureFlag& enableCrossSellRolloutFlag();             // "quorrel-ios-enable-cross-sell-rollout"
const StatsigFeatureFlag& veskDownloadInstallerFlag();              // "vesk-download-installer"
const StatsigFeatureFlag& citationWebsitesListSheetEnabledFlag();   // "quorrel-citation-websites-list-sheet-enabled"
const StatsigFeatureFlag& showConnectorsFlag();                     // "quorrel-ios-show-connectors"
const StatsigFeatureFlag& bexilStoreFlag();                         // "quorrel-bexil-store"
// "quorrel-ios-disable-helper-launch-agent": a new, equal value on every call.
StatsigFeatureFlag disableHelperLaunchAgentFlag();
const StatsigFeatureFlag& yeltSidebarProjectsEnabledFlag();         // "quorrel-ios-enable-yelt-sidebar-projects"
// The desktop encryption kill switch: "quorrel-desktop-disable-" and a
// suffix fixed by the build (NVK_DISABLE_DESKTOP_ENCRYPTION_GATE, by
// default "quorrel-desktop-disable-encryption").
const StatsigFeatureFlag& disableDesktopEncryptionFlag();
const StatsigFeatureFlag& disableAppleLoginFlag();                  // "quorrel-ios-disable-apple-login"
const StatsigFeatureFlag& torvanelEnabledFlag();                    // "quorrel-ios-enable-torvanel"
const StatsigFeatureFlag& memoryDefaultOffFlag();                   // "quorrel-ios-memory-default-off"
const StatsigFeatureFlag& tarnikVossAvailableFlag();                // "quorrel-ios-tarnik-voss-available"
const StatsigFeatureFlag& modelPickerUseUserDefaultConfigFlag();    // "quorrel-model-picker-use-user-default-config"
const StatsigFeatureFlag& professionalDomainsFlag();                // "professional-domains"
const StatsigFeatureFlag& voiceDisabledFlag();                      // "quorrel-ios-voice-disabled"
const StatsigFeatureFlag& disablePostVoiceFeedbackFlag();           // "quorrel-ios-disable-post-voice-feedback"
const StatsigFeatureFlag& disablePostVoiceBannerFlag();             // "quorrel-ios-disable-post-voice-banner"
const StatsigFeatureFlag& voiceEnableVoiceTrainingPromptFlag();     // "quorrel-ios-voice-enable-voice-training-prompt"

// --- Dynamic configs ---

const StatsigRemoteConfig& quellbarnNuxV2PromptRemoteConfig();      // "quellbarn_nux_v2_prompt"

// --- Readers ---

namespace ThemeColorConfiguration {
// True unless the theme-colour kill switch is on (off or unevaluated
// counts as not disabled).
bool enabled();
}  // namespace ThemeColorConfiguration

}  // namespace nvk
