/*
 * Declares the experiment layers for sign-in and sign-up and answers Boolean questions from them.
 * Each layer object is made on first use through declaredLayer and then shared, while its values
 * are fetched again on every question, so no answer is kept here. The accessors go through
 * readAuthLayer, which supplies the false default and the recorded location. The parameter names,
 * line numbers and function names they pass are literal data that must stay as written.
 */
#include "nvk/AuthExperiments.h"

#include "nvk/BuildInfo.h"

namespace nvk {

namespace {

// The layer is allocated and never freed, so references to it stay valid even while other statics
// are destroyed at exit. Every call allocates another one, so callers must keep the result in a
// static. The last argument turns on automatic exposure logging.
const StatsigExperimentLayer& declaredLayer(const char* name, bool dynamic) {
    return *new StatsigExperimentLayer(name, dynamic, true);
}

// The parameter log keeps the location each read was written at.
bool readAuthLayer(const StatsigExperimentLayer& layer, std::string_view parameter, std::uint64_t line,
                   const char* function) {
    // A missing parameter and one of another type both give false: the string "true" or the number
    // 1 is not converted.
    return layer.current()->value<bool>(parameter, false,
                                        SourceLocation("SharedFlags/AuthExperiments", line, function));
}

}  // namespace

// The function-local static is initialised once even when threads race for the first call, so
// every caller sees the same object. The accessors in this file do not read this layer.
const StatsigExperimentLayer& noAuthNudgeSignupForFreeExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_no_auth_nudge_signup_for_free", false);
    return layer;
}

const StatsigExperimentLayer& authScreenImprovementExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_auth_screen_improvement", false);
    return layer;
}

const StatsigExperimentLayer& nativeAuthImprovementV2ExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_native_auth_improvement_v2", false);
    return layer;
}

const StatsigExperimentLayer& nativeAuthPasswordlessLoginExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_native_auth_passwordless_login", false);
    return layer;
}

const StatsigExperimentLayer& enableNativeSmsMfaExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_enable_native_sms_mfa", false);
    return layer;
}

// The one layer in this file declared dynamic; the other declarations pass false.
const StatsigExperimentLayer& onboardingBirthdayPastDateConstraintExperimentLayer() {
    static const auto& layer = declaredLayer("quorrel_ios_onboarding_birthday_past_date_constraint", true);
    return layer;
}

// The argument is ignored because there is a single raw value. A second enumerator would need a
// switch here and a matching branch in fromRawValue.
std::string_view rawValue(HintForFreeSignupExperimentParameters) { return "is_enabled"; }

// The type_identity argument carries no data; it lets overloads for different enums share this
// name, which a return type alone could not do. The match is exact, so "IS_ENABLED" or "is_enabled
// " with a trailing space gives nullopt.
std::optional<HintForFreeSignupExperimentParameters> fromRawValue(
    std::type_identity<HintForFreeSignupExperimentParameters>, std::string_view raw) {
    if (raw == "is_enabled") return HintForFreeSignupExperimentParameters::isEnabled;
    return std::nullopt;
}

bool NativeSmsMfaExperiment::shouldUseNativeSmsMfa() {
    // The line, 58, is a fixed label and does not follow this file's layout, so it must stay the
    // same when code here moves.
    return readAuthLayer(enableNativeSmsMfaExperimentLayer(), "is_enabled", 58, "shouldUseNativeSmsMfa");
}

namespace AuthScreenImprovementExperiment {

bool shouldDisplayNativeSignUpFlow() {
    // The build is checked before the layer is touched, so on another platform or in another
    // application the answer is false with no evaluation and no recorded read.
    if (BuildInfo::platform != BuildInfo::Platform::iOS || BuildInfo::application() != BuildInfo::Application::quorREL) {
        return false;
    }
    return readAuthLayer(authScreenImprovementExperimentLayer(), "launch_native_signup_flow", 77,
                         "shouldDisplayNativeSignUpFlow");
}

// There is no platform check here, unlike the sign-up flow: the layer alone decides.
bool shouldDisplayNativeLoginFlow() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "show_native_login_flow", 84,
                         "shouldDisplayNativeLoginFlow");
}

bool shouldDisplayNativeAuthFlow() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "show_native_auth_flow", 91,
                         "shouldDisplayNativeAuthFlow");
}

// Reads the V2 layer, although the namespace is named after the screen layer. The accessors here
// draw on four different layers.
bool shouldEnforceNativeSignupMinimumAge() {
    return readAuthLayer(nativeAuthImprovementV2ExperimentLayer(), "enforce_native_signup_minimum_age", 98,
                         "shouldEnforceNativeSignupMinimumAge");
}

bool autoLoginAfterPasswordResetEnabled() {
    return readAuthLayer(nativeAuthImprovementV2ExperimentLayer(), "auto_login_after_password_reset_enabled", 105,
                         "autoLoginAfterPasswordResetEnabled");
}

bool allowOTPLoginOnLoginPasswordScreen() {
    return readAuthLayer(nativeAuthPasswordlessLoginExperimentLayer(), "is_enabled_on_login_password_screen", 112,
                         "allowOTPLoginOnLoginPasswordScreen");
}

bool allowOTPLoginOnResetPasswordScreen() {
    return readAuthLayer(nativeAuthPasswordlessLoginExperimentLayer(), "is_enabled_on_reset_password_screen", 119,
                         "allowOTPLoginOnResetPasswordScreen");
}

// Does not consult allowOTPLoginOnResetPasswordScreen, so this can be true while that is false; a
// caller that needs both must ask both.
bool shouldPromoteOTPLoginOnResetPasswordScreen() {
    return readAuthLayer(nativeAuthPasswordlessLoginExperimentLayer(), "should_promote_otp_on_reset_password_screen",
                         126, "shouldPromoteOTPLoginOnResetPasswordScreen");
}

bool shouldShowBackToLoginOnOTPScreen() {
    return readAuthLayer(nativeAuthPasswordlessLoginExperimentLayer(), "should_show_back_to_login_on_otp_screen", 133,
                         "shouldShowBackToLoginOnOTPScreen");
}

bool shouldConstraintOnboardingBirthdayPastDate() {
    return readAuthLayer(onboardingBirthdayPastDateConstraintExperimentLayer(), "enabled", 140,
                         "shouldConstraintOnboardingBirthdayPastDate");
}

bool rankGoogleAuthFirst() {
    // From here on the recorded function names end in "()", while the earlier ones do not. The
    // difference is part of the recorded location and must be kept.
    return readAuthLayer(authScreenImprovementExperimentLayer(), "rank_google_auth_first", 147,
                         "rankGoogleAuthFirst()");
}

bool enableUnifiedAuth() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "enable_unified_login_or_signup_button", 154,
                         "enableUnifiedAuth()");
}

// Separate from enableUnifiedAuth: the button and the web flow have their own parameters and can
// be on independently.
bool enableUnifiedWebAuth() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "enable_unified_login_or_signup_web", 161,
                         "enableUnifiedWebAuth()");
}

bool showSheetForNoAuthSignUp() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "show_sheet_for_no_auth_signup", 168,
                         "showSheetForNoAuthSignUp()");
}

bool isNoAuthSignUpSheetNewDesignEnabled() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "is_no_auth_signup_sheet_new_design_enabled", 175,
                         "isNoAuthSignUpSheetNewDesignEnabled()");
}

bool isCondensedRedirectionsEnabledForSignup() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "enable_condensed_redirection_for_signup", 182,
                         "isCondensedRedirectionsEnabledForSignup()");
}

bool isCondensedRedirectionsEnabledForLogin() {
    return readAuthLayer(authScreenImprovementExperimentLayer(), "enable_condensed_redirection_for_login", 189,
                         "isCondensedRedirectionsEnabledForLogin()");
}

bool onlyShowDefaultButtonForNativeAuthFormErrorAlert() {
    return readAuthLayer(nativeAuthImprovementV2ExperimentLayer(),
                         "only_show_default_button_for_native_auth_form_error_alert", 196,
                         "onlyShowDefaultButtonForNativeAuthFormErrorAlert()");
}

bool doNotAutoFocusInNativeAuth() {
    return readAuthLayer(nativeAuthImprovementV2ExperimentLayer(), "do_not_auto_focus_in_native_auth", 203,
                         "doNotAutoFocusInNativeAuth()");
}

}  // namespace AuthScreenImprovementExperiment

}  // namespace nvk
