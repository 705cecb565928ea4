#pragma once
// The sign-in experiments shared by several features: their layers and the
// Boolean reads of their parameters.
//
// Every read evaluates its layer afresh through the shared experiment
// manager and answers the layer's Boolean parameter, or false when the
// layer lacks it, holds another type or has no evaluation. Reads are
// recorded under fixed locations in "SharedFlags/AuthExperiments" (the
// line and function of each read are part of what the parameter log
// carries, so they do not follow this file's layout). Callable from any
// thread.

#include "nvk/FeatureFlagModels.h"

#include <optional>
#include <string_view>

namespace nvk {

// Made once, on first use, and kept for the process.
// "quorrel_ios_no_auth_nudge_signup_for_free"
const StatsigExperimentLayer& noAuthNudgeSignupForFreeExperimentLayer();
// "quorrel_ios_auth_screen_improvement"
const StatsigExperimentLayer& authScreenImprovementExperimentLayer();
// "quorrel_ios_native_auth_improvement_v2"
const StatsigExperimentLayer& nativeAuthImprovementV2ExperimentLayer();
// "quorrel_ios_native_auth_passwordless_login"
const StatsigExperimentLayer& nativeAuthPasswordlessLoginExperimentLayer();
// "quorrel_ios_enable_native_sms_mfa"
const StatsigExperimentLayer& enableNativeSmsMfaExperimentLayer();
// "quorrel_ios_onboarding_birthday_past_date_constraint" (dynamic)
const StatsigExperimentLayer& onboardingBirthdayPastDateConstraintExperimentLayer();

// The parameter of the no-auth nudge layer.
enum class HintForFreeSignupExperimentParameters { isEnabled };
std::string_view rawValue(HintForFreeSignupExperimentParameters parameter);  // "is_enabled"
std::optional<HintForFreeSignupExperimentParameters> fromRawValue(
    std::type_identity<HintForFreeSignupExperimentParameters>, std::string_view raw);

namespace NativeSmsMfaExperiment {
bool shouldUseNativeSmsMfa();
}  // namespace NativeSmsMfaExperiment

namespace AuthScreenImprovementExperiment {
// False without reading the layer unless this build is the chat
// application on iOS, which a desktop build never is.
bool shouldDisplayNativeSignUpFlow();
bool shouldDisplayNativeLoginFlow();
bool shouldDisplayNativeAuthFlow();
bool shouldEnforceNativeSignupMinimumAge();
bool autoLoginAfterPasswordResetEnabled();
bool allowOTPLoginOnLoginPasswordScreen();
bool allowOTPLoginOnResetPasswordScreen();
bool shouldPromoteOTPLoginOnResetPasswordScreen();
bool shouldShowBackToLoginOnOTPScreen();
bool shouldConstraintOnboardingBirthdayPastDate();
bool rankGoogleAuthFirst();
bool enableUnifiedAuth();
bool enableUnifiedWebAuth();
bool showSheetForNoAuthSignUp();
bool isNoAuthSignUpSheetNewDesignEnabled();
bool isCondensedRedirectionsEnabledForSignup();
bool isCondensedRedirectionsEnabledForLogin();
bool onlyShowDefaultButtonForNativeAuthFormErrorAlert();
bool doNotAutoFocusInNativeAuth();
}  // namespace AuthScreenImprovementExperiment

}  // namespace nvk
