/*
 * Checks the shared flag declarations, the accessors that read them and the upsell plan mappings
 * against a fake flag service. Each test starts with a new fake registered in the process-wide
 * managers, fills its gates or parameters, calls the production function and then inspects what
 * the fake recorded. The declarations themselves are statics that outlive single tests, so the
 * tests rely on evaluation going to the fake registered last. Large tables hold the expected
 * names, settings and locations, and a changed or added declaration needs its row changed or added
 * too.
 */
#include "nvk/AuthExperiments.h"
#include "nvk/ConversationLatencyFixes.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/SharedFeatureFlags.h"
#include "nvk/UpsellPlanExtensions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace nvk;

namespace shared_flags_tests {

// Answers gates, experiments and layers from maps the tests fill, and keeps
// every layer evaluation and parameter read.
class FakeFlags final : public FeatureFlagService<StatsigFeatureFlag>,
                        public ExperimentService<StatsigExperiment, StatsigExperimentLayer>,
                        public std::enable_shared_from_this<FakeFlags> {
public:
    // One parameter read as the production code reported it. The location is kept so that tests
    // can compare the file label, line and function name as well as the key.
    struct Read {
        std::string layer;
        std::string key;
        SourceLocation location;
    };

    // The answer handed out for one evaluation. It implements both the experiment and the layer
    // interface, since the fake treats the two alike and looks them up by name in one map.
    class Parameters final : public Experiment, public ExperimentLayer {
    public:
        Parameters(std::shared_ptr<FakeFlags> owner, std::string layer, JSONValue::Object values)
            : owner_(std::move(owner)), layer_(std::move(layer)), values_(std::move(values)) {}
        // Returns the stored value whatever its type, so the conversion and the fallback to a
        // default are left to the production code under test.
        std::optional<JSONValue> parameter(std::string_view key) const override {
            auto it = values_.find(key);
            return it == values_.end() ? std::nullopt : std::optional<JSONValue>(it->second);
        }
        // Exposures are dropped; the tests check only evaluations and value accesses.
        void logParameterExposure(std::string_view) const override {}
        void recordValueAccess(std::string_view key, std::optional<JSONValue>,
                               const SourceLocation& location) const override {
            // The log belongs to the owner and is shared by all the answers it has handed out, so
            // it is changed under the owner's mutex. The method is const, yet it can write because
            // it goes through the owner pointer.
            std::lock_guard lock(owner_->mutex_);
            owner_->reads_.push_back({layer_, std::string(key), location});
        }

    private:
        // Keeps the fake alive while an answer is still in use. The fake holds no pointer back to
        // its answers, so no ownership cycle arises.
        std::shared_ptr<FakeFlags> owner_;
        std::string layer_;
        JSONValue::Object values_;
    };

    // Creates a fake and registers it for gates and for experiments. Both factories capture the
    // shared pointer, so the fake lives at least as long as either registration, even if the test
    // drops its own copy.
    static std::shared_ptr<FakeFlags> install() {
        auto flags = std::make_shared<FakeFlags>();
        statsigFeatureFlagManager().registerFactory(
            [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        // Experiments and layers share one manager, separate from the gate manager, so both
        // registrations are needed for every read to reach the same fake.
        experimentManager().registerFactory([flags] {
            return std::make_shared<ExperimentManager<StatsigExperiment, StatsigExperimentLayer>>(flags);
        });
        return flags;
    }

    void setGate(const std::string& key, bool value) {
        std::lock_guard lock(mutex_);
        gates_[key] = value;
    }
    // Replaces the whole object stored under the name; parameters from an earlier call are not
    // merged in.
    void setParameters(const std::string& name, JSONValue::Object values) {
        std::lock_guard lock(mutex_);
        parameters_[name] = std::move(values);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    // Gates, experiments and layers share this one list, in order of evaluation.
    std::vector<std::string> evaluated() const {
        std::lock_guard lock(mutex_);
        return evaluated_;
    }
    std::vector<Read> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    std::string id() const override { return "fake"; }
    std::string name() const override { return "fake"; }
    std::string providerName() const override { return "Statsig"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    // Records the key before looking it up, so a gate nobody has set still counts as evaluated.
    // Such a gate answers false, the same as one set to false.
    bool isEnabled(const StatsigFeatureFlag& flag) override {
        std::lock_guard lock(mutex_);
        evaluated_.push_back(flag.key);
        auto it = gates_.find(flag.key);
        return it != gates_.end() && it->second;
    }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
    std::shared_ptr<const Experiment> experiment(const StatsigExperiment& experiment) override {
        return parametersOf(experiment.name.stringValue);
    }
    std::shared_ptr<const ExperimentLayer> layer(const StatsigExperimentLayer& layer) override {
        return parametersOf(layer.name.stringValue);
    }

private:
    // Shared by experiments and layers. The name is recorded even when no parameters are stored
    // for it, and the answer then has an empty object, never a null pointer.
    std::shared_ptr<Parameters> parametersOf(const std::string& name) {
        JSONValue::Object values;
        {
            // The lock covers only the log and the copy, and is released before the answer is
            // built. As the values are copied, a later setParameters does not alter an answer
            // already handed out.
            std::lock_guard lock(mutex_);
            evaluated_.push_back(name);
            if (auto it = parameters_.find(name); it != parameters_.end()) values = it->second;
        }
        // shared_from_this works only when a shared pointer already owns the fake, which is why
        // tests obtain it from install and not as a local variable.
        return std::make_shared<Parameters>(shared_from_this(), name, std::move(values));
    }

    // Mutable so that the const getters can lock it. It guards the four containers below.
    mutable std::mutex mutex_;
    std::map<std::string, bool> gates_;
    std::map<std::string, JSONValue::Object> parameters_;
    std::vector<std::string> evaluated_;
    std::vector<Read> reads_;
};

class SharedFlagsTests : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty fake that
    // is already registered before its body runs.
    std::shared_ptr<FakeFlags> flags_ = FakeFlags::install();
};

// What a declaration carries, whatever its kind.
struct Declared {
    // Names the sort of declaration, so a gate and a layer with the same name and settings would
    // still compare as different.
    std::string kind;
    std::string name;
    bool isDynamic = false;
    // Empty for gates and configs, where the tests compare no exposure setting; experiments and
    // layers always fill it.
    std::optional<bool> logsExposures;
    friend bool operator==(const Declared&, const Declared&) = default;
};

// Also checks that the flag's default is false, because Declared has no field for it. The failure
// message names the key.
Declared describe(const StatsigFeatureFlag& flag) {
    EXPECT_FALSE(flag.defaultValue) << flag.key;
    return {"gate", flag.key, flag.isDynamic, std::nullopt};
}
Declared describe(const StatsigExperiment& experiment) {
    return {"experiment", experiment.name.stringValue, experiment.isDynamic, experiment.automaticallyLogsExposures};
}
Declared describe(const StatsigExperimentLayer& layer) {
    return {"layer", layer.name.stringValue, layer.isDynamic, layer.automaticallyLogsExposures};
}
Declared describe(const StatsigRemoteConfig& config) { return {"config", config.name, config.isDynamic, std::nullopt}; }

Declared gateDeclared(std::string key, bool dynamic) { return {"gate", std::move(key), dynamic, std::nullopt}; }

// One row of the declaration table. It holds functions in place of results, so the test can call
// the production function again for each check.
struct DeclarationCase {
    const char* label;
    std::function<Declared()> read;
    // The same object on every read (all but the helper launch agent gate).
    std::function<const void*()> address;
    Declared expected;
};

// D is deduced from the function's return type, so one helper serves gates, experiments, layers
// and configs. It also selects the matching describe overload.
template <class D>
DeclarationCase declaration(const char* label, const D& (*read)(), Declared expected) {
    // The address is turned into a plain const void pointer so that rows for different types fit
    // in one table.
    return {label, [read] { return describe(read()); }, [read] { return static_cast<const void*>(&read()); },
            std::move(expected)};
}

// Compares each shared declaration with its expected kind, name, dynamic setting and exposure
// logging, then checks that none of this caused an evaluation.
TEST_F(SharedFlagsTests, DeclarationsCarryTheirNamesAndSettings) {
    using L = const StatsigExperimentLayer& (*)();
    const std::vector<DeclarationCase> cases = {
        declaration("noAuthNudgeSignupForFree", L(noAuthNudgeSignupForFreeExperimentLayer),
                    {"layer", "quorrel_ios_no_auth_nudge_signup_for_free", false, true}),
        declaration("authScreenImprovement", L(authScreenImprovementExperimentLayer),
                    {"layer", "quorrel_ios_auth_screen_improvement", false, true}),
        declaration("nativeAuthImprovementV2", L(nativeAuthImprovementV2ExperimentLayer),
                    {"layer", "quorrel_ios_native_auth_improvement_v2", false, true}),
        declaration("nativeAuthPasswordlessLogin", L(nativeAuthPasswordlessLoginExperimentLayer),
                    {"layer", "quorrel_ios_native_auth_passwordless_login", false, true}),
        declaration("enableNativeSmsMfa", L(enableNativeSmsMfaExperimentLayer),
                    {"layer", "quorrel_ios_enable_native_sms_mfa", false, true}),
        declaration("onboardingBirthdayPastDateConstraint", L(onboardingBirthdayPastDateConstraintExperimentLayer),
                    {"layer", "quorrel_ios_onboarding_birthday_past_date_constraint", true, true}),
        declaration("ModelIntelligenceSheet.experiment", ModelIntelligenceSheetExperiment::experiment,
                    {"experiment", "new_model_picker_experience", false, true}),
        declaration("ConversationLatencyFixes.layer", L(ConversationLatencyFixesExperimentLayer::layer),
                    {"layer", "quorrel_ios_conversation_latency_fixes", true, true}),
        declaration("liquidGlass", L(liquidGlassExperimentLayer), {"layer", "quorrel-ios-liquid-glass", false, true}),
        declaration("vostraMergedHistory", L(vostraMergedHistoryExperimentLayer),
                    {"layer", "quorrel-ios-vostra-merged-history", false, true}),
        declaration("performance", L(performanceExperimentLayer), {"layer", "quorrel-ios-performance", false, true}),
        declaration("disableThemeColors", disableThemeColorsFlag, gateDeclared("quorrel-ios-disable-theme-colors", false)),
        declaration("enableCrossSellRollout", enableCrossSellRolloutFlag,
                    gateDeclared("quorrel-ios-enable-cross-sell-rollout", true)),
        declaration("veskDownloadInstaller", veskDownloadInstallerFlag, gateDeclared("vesk-download-installer", true)),
        declaration("citationWebsitesListSheetEnabled", citationWebsitesListSheetEnabledFlag,
                    gateDeclared("quorrel-citation-websites-list-sheet-enabled", true)),
        declaration("showConnectors", showConnectorsFlag, gateDeclared("quorrel-ios-show-connectors", false)),
        declaration("bexilStore", bexilStoreFlag, gateDeclared("quorrel-bexil-store", false)),
        declaration("yeltSidebarProjectsEnabled", yeltSidebarProjectsEnabledFlag,
                    gateDeclared("quorrel-ios-enable-yelt-sidebar-projects", true)),
        declaration("disableDesktopEncryption", disableDesktopEncryptionFlag,
                    gateDeclared(NVK_DISABLE_DESKTOP_ENCRYPTION_GATE, false)),
        declaration("disableAppleLogin", disableAppleLoginFlag, gateDeclared("quorrel-ios-disable-apple-login", false)),
        declaration("torvanelEnabled", torvanelEnabledFlag, gateDeclared("quorrel-ios-enable-torvanel", true)),
        declaration("memoryDefaultOff", memoryDefaultOffFlag, gateDeclared("quorrel-ios-memory-default-off", true)),
        declaration("tarnikVossAvailable", tarnikVossAvailableFlag,
                    gateDeclared("quorrel-ios-tarnik-voss-available", true)),
        declaration("quellbarnNuxV2Prompt", quellbarnNuxV2PromptRemoteConfig,
                    Declared{"config", "quellbarn_nux_v2_prompt", true, std::nullopt}),
        declaration("modelPickerUseUserDefaultConfig", modelPickerUseUserDefaultConfigFlag,
                    gateDeclared("quorrel-model-picker-use-user-default-config", true)),
        declaration("professionalDomains", professionalDomainsFlag, gateDeclared("professional-domains", true)),
        declaration("voiceDisabled", voiceDisabledFlag, gateDeclared("quorrel-ios-voice-disabled", true)),
        declaration("disablePostVoiceFeedback", disablePostVoiceFeedbackFlag,
                    gateDeclared("quorrel-ios-disable-post-voice-feedback", true)),
        declaration("disablePostVoiceBanner", disablePostVoiceBannerFlag,
                    gateDeclared("quorrel-ios-disable-post-voice-banner", true)),
        declaration("voiceEnableVoiceTrainingPrompt", voiceEnableVoiceTrainingPromptFlag,
                    gateDeclared("quorrel-ios-voice-enable-voice-training-prompt", true)),
        declaration("mobileSubscriptionPlan", L(mobileSubscriptionPlanExperimentLayer),
                    {"layer", "ios_mobile_subscription_plan", true, true}),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.read(), c.expected);
        // Calls the function twice and compares addresses, which fails if a declaration is built
        // anew on each call instead of kept in a static.
        EXPECT_EQ(c.address(), c.address());
        // Holds all names to the limit of 100 characters that the build also enforces for the
        // desktop encryption gate.
        EXPECT_LE(c.expected.name.size(), 100u);
    }
    // Made anew on every read, with the same settings.
    const auto first = disableHelperLaunchAgentFlag();
    // This gate has no place in the table because its two results are separate objects and the
    // address check does not apply; equality by value is checked instead.
    const auto second = disableHelperLaunchAgentFlag();
    EXPECT_EQ(first, second);
    EXPECT_EQ(describe(first), gateDeclared("quorrel-ios-disable-helper-launch-agent", false));
    // Declaring evaluates nothing.
    EXPECT_TRUE(flags_->evaluated().empty());
}

// Looks at the key the flag really carries at run time, whereas the build check looks at the
// macro. The size must exceed the prefix, so a gate without a suffix fails.
TEST_F(SharedFlagsTests, DesktopEncryptionGateKeepsItsPrefix) {
    const std::string key = disableDesktopEncryptionFlag().key;
    EXPECT_TRUE(key.starts_with("quorrel-desktop-disable-")) << key;
    EXPECT_GT(key.size(), std::string("quorrel-desktop-disable-").size());
}

// One row for an accessor: the function to call, the layer and parameter it should read, and the
// location it should report.
struct AccessorCase {
    // The exact recorded name, including the "()" that some accessors add. It is compared as text,
    // so the two styles must not be evened out.
    const char* function;
    bool (*read)();
    std::string layer;
    std::string parameter;
    std::string file;
    std::uint64_t line;
};

// Built on first use and returned by reference. The native sign-up accessor is left out because
// its platform check keeps it from reading the layer here; it has its own test below.
const std::vector<AccessorCase>& accessorCases() {
    namespace A = AuthScreenImprovementExperiment;
    namespace C = ConversationLatencyFixesExperimentLayer;
    static const std::string auth = "SharedFlags/AuthExperiments";
    static const std::string latency = "SharedFlags/StatsigExperimentLayer+ConversationLatencyFixes";
    static const std::string screen = "quorrel_ios_auth_screen_improvement";
    static const std::string v2 = "quorrel_ios_native_auth_improvement_v2";
    static const std::string otp = "quorrel_ios_native_auth_passwordless_login";
    static const std::string latencyLayer = "quorrel_ios_conversation_latency_fixes";
    static const std::vector<AccessorCase> cases = {
        {"shouldUseNativeSmsMfa", NativeSmsMfaExperiment::shouldUseNativeSmsMfa, "quorrel_ios_enable_native_sms_mfa",
         "is_enabled", auth, 58},
        {"shouldDisplayNativeLoginFlow", A::shouldDisplayNativeLoginFlow, screen, "show_native_login_flow", auth, 84},
        {"shouldDisplayNativeAuthFlow", A::shouldDisplayNativeAuthFlow, screen, "show_native_auth_flow", auth, 91},
        {"shouldEnforceNativeSignupMinimumAge", A::shouldEnforceNativeSignupMinimumAge, v2,
         "enforce_native_signup_minimum_age", auth, 98},
        {"autoLoginAfterPasswordResetEnabled", A::autoLoginAfterPasswordResetEnabled, v2,
         "auto_login_after_password_reset_enabled", auth, 105},
        {"allowOTPLoginOnLoginPasswordScreen", A::allowOTPLoginOnLoginPasswordScreen, otp,
         "is_enabled_on_login_password_screen", auth, 112},
        {"allowOTPLoginOnResetPasswordScreen", A::allowOTPLoginOnResetPasswordScreen, otp,
         "is_enabled_on_reset_password_screen", auth, 119},
        {"shouldPromoteOTPLoginOnResetPasswordScreen", A::shouldPromoteOTPLoginOnResetPasswordScreen, otp,
         "should_promote_otp_on_reset_password_screen", auth, 126},
        {"shouldShowBackToLoginOnOTPScreen", A::shouldShowBackToLoginOnOTPScreen, otp,
         "should_show_back_to_login_on_otp_screen", auth, 133},
        {"shouldConstraintOnboardingBirthdayPastDate", A::shouldConstraintOnboardingBirthdayPastDate,
         "quorrel_ios_onboarding_birthday_past_date_constraint", "enabled", auth, 140},
        {"rankGoogleAuthFirst()", A::rankGoogleAuthFirst, screen, "rank_google_auth_first", auth, 147},
        {"enableUnifiedAuth()", A::enableUnifiedAuth, screen, "enable_unified_login_or_signup_button", auth, 154},
        {"enableUnifiedWebAuth()", A::enableUnifiedWebAuth, screen, "enable_unified_login_or_signup_web", auth, 161},
        {"showSheetForNoAuthSignUp()", A::showSheetForNoAuthSignUp, screen, "show_sheet_for_no_auth_signup", auth, 168},
        {"isNoAuthSignUpSheetNewDesignEnabled()", A::isNoAuthSignUpSheetNewDesignEnabled, screen,
         "is_no_auth_signup_sheet_new_design_enabled", auth, 175},
        {"isCondensedRedirectionsEnabledForSignup()", A::isCondensedRedirectionsEnabledForSignup, screen,
         "enable_condensed_redirection_for_signup", auth, 182},
        {"isCondensedRedirectionsEnabledForLogin()", A::isCondensedRedirectionsEnabledForLogin, screen,
         "enable_condensed_redirection_for_login", auth, 189},
        {"onlyShowDefaultButtonForNativeAuthFormErrorAlert()", A::onlyShowDefaultButtonForNativeAuthFormErrorAlert, v2,
         "only_show_default_button_for_native_auth_form_error_alert", auth, 196},
        {"doNotAutoFocusInNativeAuth()", A::doNotAutoFocusInNativeAuth, v2, "do_not_auto_focus_in_native_auth", auth,
         203},
        {"avoidMainActorSuspensionPoints", C::avoidMainActorSuspensionPoints, latencyLayer,
         "avoid_main_actor_suspension_points", latency, 6},
        {"ensureThrottlingIgnoresNewMessages", C::ensureThrottlingIgnoresNewMessages, latencyLayer,
         "ensure_throttling_ignores_new_messages", latency, 13},
        {"enableImmediateSubmissionTask", C::enableImmediateSubmissionTask, latencyLayer,
         "enable_immediate_submission_task", latency, 20},
        {"prepareSentinelSignalInAdvance", C::prepareSentinelSignalInAdvance, latencyLayer,
         "prepare_sentinel_signal_in_advance", latency, 27},
    };
    return cases;
}

// Each accessor reads its own layer's parameter with its fixed location;
// anything but a stored true is false.
TEST_F(SharedFlagsTests, LayerAccessorsReadTheirParameter) {
    // One possible state of the parameter. An empty value means that the key is not stored at all,
    // which differs from a stored false.
    struct Stored {
        const char* label;
        std::optional<JSONValue> value;
        bool expected;
    };
    // The string "true" and the number 1 are included to show that values of other types are not
    // converted but fall back to false.
    const std::vector<Stored> stored = {
        {"true", JSONValue(true), true},
        {"false", JSONValue(false), false},
        {"missing", std::nullopt, false},
        {"a string", JSONValue(std::string("true")), false},
        {"a number", JSONValue(std::int64_t{1}), false},
    };
    // Runs every accessor against every stored state: 23 accessors and 5 states make 115
    // combinations.
    for (const auto& c : accessorCases()) {
        for (const auto& s : stored) {
            SCOPED_TRACE(std::string(c.function) + " with " + s.label);
            // A new fake for each combination starts with empty logs, so the checks below can
            // demand exactly one evaluation and one read.
            flags_ = FakeFlags::install();
            // The unrelated true value makes sure that an accessor does not pick up some other
            // key, and that the missing case is tested with a layer that is not empty.
            JSONValue::Object values{{"unrelated", JSONValue(true)}};
            if (s.value) values.emplace(c.parameter, *s.value);
            flags_->setParameters(c.layer, values);
            EXPECT_EQ(c.read(), s.expected);
            // Exactly one entry is expected, so an accessor that reads the wrong layer or
            // evaluates its layer twice fails here.
            EXPECT_EQ(flags_->evaluated(), std::vector<std::string>{c.layer});
            const auto reads = flags_->reads();
            // An assertion that ends the test, since the lines below index the first element. A
            // read is expected even when the parameter is missing.
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].key, c.parameter);
            EXPECT_EQ(reads[0].location, SourceLocation(c.file, c.line, c.function));
        }
    }
}

// Stores true so that a false answer can only come from the build check. The empty evaluation list
// shows that the check runs before the layer is asked for. The test expects a build that is not
// the iOS application.
TEST_F(SharedFlagsTests, NativeSignUpFlowIsOffOnTheDesktopWhateverTheLayer) {
    flags_->setParameters("quorrel_ios_auth_screen_improvement", {{"launch_native_signup_flow", JSONValue(true)}});
    EXPECT_FALSE(AuthScreenImprovementExperiment::shouldDisplayNativeSignUpFlow());
    EXPECT_TRUE(flags_->evaluated().empty());
}

TEST_F(SharedFlagsTests, HintParameterHasOneRawValue) {
    EXPECT_EQ(rawValue(HintForFreeSignupExperimentParameters::isEnabled), "is_enabled");
    // Near misses in case, spelling and trailing space must be rejected; only the exact text
    // converts back to the enumerator.
    for (std::string_view raw : {"is_enabled", "isEnabled", "IS_ENABLED", "", "is_enabled "}) {
        EXPECT_EQ(fromRawValue(std::type_identity<HintForFreeSignupExperimentParameters>{}, raw).has_value(),
                  raw == "is_enabled")
            << raw;
    }
}

// Goes through no parameters, a stored true and a stored string within one test. Each change shows
// at once because the experiment is evaluated again on every call.
TEST_F(SharedFlagsTests, ModelIntelligenceSheetReadsTheExperiment) {
    EXPECT_FALSE(ModelIntelligenceSheetExperiment::isEnabled());
    flags_->setParameters("new_model_picker_experience", {{"enabled", JSONValue(true)}});
    EXPECT_TRUE(ModelIntelligenceSheetExperiment::isEnabled());
    flags_->setParameters("new_model_picker_experience", {{"enabled", JSONValue(std::string("yes"))}});
    EXPECT_FALSE(ModelIntelligenceSheetExperiment::isEnabled());
}

// Covers the three gate states: unset, off and on. Only the last turns theme colours off, since
// the reader inverts the gate.
TEST_F(SharedFlagsTests, ThemeColoursAreOnUnlessTheGateDisablesThem) {
    EXPECT_TRUE(ThemeColorConfiguration::enabled());  // no evaluation
    flags_->setGate("quorrel-ios-disable-theme-colors", false);
    EXPECT_TRUE(ThemeColorConfiguration::enabled());
    flags_->setGate("quorrel-ios-disable-theme-colors", true);
    EXPECT_FALSE(ThemeColorConfiguration::enabled());
    // Three calls leave three entries, so the answer is not cached, and the call made while the
    // gate was unset was evaluated as well.
    EXPECT_EQ(flags_->evaluated(), std::vector<std::string>(3, "quorrel-ios-disable-theme-colors"));
}

// Checks the fixed texts of each plan. The button titles come from localization, so the expected
// values hold for English strings.
TEST_F(SharedFlagsTests, UpsellPlanMembers) {
    struct Case {
        UpsellPlan plan;
        const char* identifier;
        const char* displayName;
        const char* shortName;
        const char* callToAction;
    };
    const Case cases[] = {
        {UpsellPlan::go, "go", "QuorREL Go", "Go", "Upgrade to Go"},
        {UpsellPlan::plus, "plus", "QuorREL Plus", "Plus", "Get Plus"},
        {UpsellPlan::pro, "pro", "QuorREL Pro", "Pro", "Get Pro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(identifier(c.plan), c.identifier);
        EXPECT_EQ(displayName(c.plan), c.displayName);
        EXPECT_EQ(shortName(c.plan), c.shortName);
        EXPECT_EQ(accountCallToActionTitle(c.plan), c.callToAction);
    }
}

// Checks that go and pro never touch the layer, and that plus follows it through a missing value,
// a value of the wrong type and a usable string.
TEST_F(SharedFlagsTests, OnlyPlusTakesItsOfferingFromTheLayer) {
    const std::string layer = "ios_mobile_subscription_plan";
    EXPECT_EQ(offeringID(UpsellPlan::go), "go");
    EXPECT_EQ(offeringID(UpsellPlan::pro), "pro");
    // Asserted before plus is first asked for, so that any entry here must come from go or pro.
    EXPECT_TRUE(flags_->evaluated().empty());

    EXPECT_EQ(offeringID(UpsellPlan::plus), "default");
    // A number where a string is expected is not turned into "7"; the default is used as if the
    // parameter were missing.
    flags_->setParameters(layer, {{"plus_offering_id", JSONValue(std::int64_t{7})}});
    EXPECT_EQ(offeringID(UpsellPlan::plus), "default");
    flags_->setParameters(layer, {{"plus_offering_id", JSONValue(std::string("plus_annual"))}});
    EXPECT_EQ(offeringID(UpsellPlan::go), "go");
    EXPECT_EQ(offeringID(UpsellPlan::plus), "plus_annual");
    EXPECT_EQ(offeringID(UpsellPlan::pro), "pro");

    // Three entries match the three plus calls. The go and pro calls made in between, while the
    // layer had a value, add none.
    EXPECT_EQ(flags_->evaluated(), std::vector<std::string>(3, layer));
    for (const auto& read : flags_->reads()) {
        EXPECT_EQ(read.key, "plus_offering_id");
        EXPECT_EQ(read.location, SourceLocation("Account/UpsellPlan+Extensions", 10, "offeringID"));
    }
}

// Lists for each account plan type which upsell plans it covers. The columns follow the order of
// allUpsellPlans, so reordering that array means reordering every row.
TEST_F(SharedFlagsTests, PlanTypesCoverUpsellPlans) {
    using T = AccountStatusResponseAccountKnownPlanType;
    // go, plus, pro
    const std::map<T, std::array<bool, 3>> expected = {
        {T::guest, {false, false, false}},     {T::free, {false, false, false}},
        {T::freeWorkspace, {false, false, false}}, {T::go, {true, false, false}},
        {T::plus, {false, true, false}},       {T::pro, {true, true, true}},
        {T::team, {true, true, true}},         {T::enterprise, {true, true, true}},
        {T::business, {true, true, true}},     {T::healthcare, {true, true, true}},
        {T::edu, {true, true, true}},          {T::education, {true, true, true}},
        {T::k12, {true, true, true}},
    };
    // The table has 13 rows, and a plan type added to the known list without a row stops the test
    // here with a clear size mismatch, before the lookup below can throw.
    ASSERT_EQ(expected.size(), allKnownPlanTypes().size());
    for (const auto type : allKnownPlanTypes()) {
        for (std::size_t i = 0; i < allUpsellPlans.size(); ++i) {
            // The lookup uses at, which throws for a type without a row instead of inserting one.
            // With 13 types and 3 plans this compares 39 pairs, and the message names the pair
            // that failed.
            EXPECT_EQ(covers(type, allUpsellPlans[i]), expected.at(type)[i])
                << accountEnumRawValue(type) << " covers " << accountEnumRawValue(allUpsellPlans[i]);
        }
    }
}

}  // namespace shared_flags_tests
