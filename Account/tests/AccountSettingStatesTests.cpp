/*
 * Checks how the request states of boolean settings are combined, what each availability says
 * about a switch, and how the settings service publishes states through restore, refresh and a
 * failed update. States are written as short texts on the way in and turned back into text on the
 * way out, so that tables and recorded sequences can be compared as strings. The service test
 * depends on its order: one service fills the cache, a second one starts from it, and the
 * subscriptions are made before the refresh and the update.
 */
#include "AccountSettingsTestRig.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>


namespace nvk {
namespace account_setting_states_tests {

using account_settings_fakes::ServiceRig;
using BoolState = AccountSettingState<bool>;
using Service = AccountSettingsService;
using State = BoolSettingRequestState;

// Tells a missing value ("none") from a present but unknown one ("U"); the value may be read only
// after both checks.
std::string valueText(const std::optional<BoolState>& value) {
    if (!value) return "none";
    if (!value->isKnown()) return "U";
    return *value->value() ? "T" : "F";
}

// "success T", "reloading U", "first none", "failure(first) none",
// "failure(reloading) F", "initial none".
std::string describe(const State& state) {
    return account_settings_fakes::requestCase(state) + " " + valueText(state.value());
}

std::optional<BoolState> parseValue(char value) {
    switch (value) {
    case 'T': return BoolState::known(true);
    case 'F': return BoolState::known(false);
    case 'U': return BoolState::unknown();
    default: return std::nullopt;
    }
}

// A state from a short text: "i" initial, "sT" success, "f" loading first,
// "rF" reloading, "e" failure after first, "eT" failure after reloading.
State state(const std::string& text, const ErrorPtr& error) {
    // The second letter is the value. "s" and "r" need one, because their cases read the optional
    // without checking it.
    const auto value = text.size() > 1 ? parseValue(text[1]) : std::nullopt;
    switch (text[0]) {
    case 'i': return State();
    case 's': return State::fromValue(*value);
    case 'f': return State::loadingFirst();
    case 'r': return State::reloadingValue(*value);
    default: {
        // A failure is reached by completing a loading state, and that state decides its kind:
        // "eT" fails while reloading T and keeps T, whereas "e" fails on a first load and has no
        // value.
        State loading = value ? State::reloadingValue(*value) : State::loadingFirst();
        loading.complete(State::Result::failure(error));
        return loading;
    }
    }
}

TEST(AccountSettingStatesTests, CombiningRequestStates) {
    struct Row {
        std::vector<std::string> states;
        const char* combined;
        int errorOf;  // which input's error the result carries, or -1
    };
    // Loading outranks failure, and failure outranks success: "f" with "e" is still loading. Among
    // failures the first in the list supplies both the error and the kind, so "eT", "e" gives a
    // reloading failure and the reverse order a first one. Values combine like a logical and,
    // where a missing value counts as unknown: T with F gives F, and T with "i" gives U. The
    // result is initial when no input has started, which includes the empty list.
    const Row rows[] = {
        {{"sT", "sT", "sF"}, "success F", -1},
        {{"sT", "sU"}, "success U", -1},
        {{"sT", "sT"}, "success T", -1},
        {{"sT", "i"}, "success U", -1},
        {{"i", "i"}, "initial none", -1},
        {{"f", "e"}, "first none", -1},
        {{"rT", "eF"}, "reloading F", -1},
        {{"sT", "e", "eF"}, "failure(first) none", 1},
        {{"eT", "e"}, "failure(reloading) U", 0},
        {{"e", "eT"}, "failure(first) none", 0},
        {{"e", "e"}, "failure(first) none", 0},
        {{}, "initial none", -1},
    };
    for (const auto& row : rows) {
        std::vector<State> states;
        std::vector<ErrorPtr> errors;
        for (const auto& text : row.states) {
            // Each input gets its own error object with the same code, so the later comparison can
            // tell which input the error came from.
            errors.push_back(std::make_shared<URLError>(URLError::Code::timedOut));
            states.push_back(state(text, errors.back()));
        }
        const auto combined = combinedSettingRequestState(states);
        std::string trace;
        for (const auto& text : row.states) trace += text + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(describe(combined), row.combined);
        if (row.errorOf >= 0) {
            const auto* failure = combined.idleCase()->failure();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error, states[row.errorOf].idleCase()->failure()->error);
        }
    }
    EXPECT_TRUE(isSettingOn(State::fromValue(BoolState::known(true))));
    EXPECT_FALSE(isSettingOn(State::fromValue(BoolState::unknown())));
    EXPECT_FALSE(isSettingOn(State::reloadingValue(BoolState::known(false))));
    EXPECT_FALSE(isSettingOn(State()));
}

TEST(AccountSettingStatesTests, Availability) {
    using Availability = AccountSettingAvailability;
    using Reason = AccountSettingUnavailableReason;
    struct Row {
        Availability availability;
        bool isAvailable, isOn, isInteractionDisabled;
    };
    // Being on takes a known true value; an unknown one is available but off. Disabled interaction
    // still counts as available.
    const Row rows[] = {
        {{Availability::Available{BoolState::known(true)}}, true, true, false},
        {{Availability::Available{BoolState::known(false)}}, true, false, false},
        {{Availability::Available{BoolState::unknown()}}, true, false, false},
        {{Availability::AvailableInteractionDisabled{}}, true, false, true},
        {{Availability::Unavailable{{Reason::Disabled{}}}}, false, false, false},
        {{Availability::Unknown{}}, false, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.availability.isAvailable(), row.isAvailable);
        EXPECT_EQ(row.availability.isOn(), row.isOn);
        EXPECT_EQ(row.availability.isInteractionDisabled(), row.isInteractionDisabled);
    }
    // Reasons compare request states by identity.
    const auto loaded = State::fromValue(BoolState::known(true));
    // Passes because both reasons hold the same state; the next check builds an equal-looking
    // state separately and must differ.
    EXPECT_EQ((Reason{Reason::UnknownSettingState{loaded}}), (Reason{Reason::UnknownSettingState{loaded}}));
    EXPECT_NE((Reason{Reason::UnknownSettingState{loaded}}),
              (Reason{Reason::UnknownSettingState{State::fromValue(BoolState::known(true))}}));
    EXPECT_NE((Reason{Reason::Disabled{}}), (Reason{Reason::FeatureFlagDisabled{}}));
}

// Beta agent mode is on in every response made here, so a test can also check a setting from the
// beta group.
AccountSettingsResponse settings(std::optional<bool> training, std::optional<bool> voice) {
    AccountSettingsResponse value;
    value.settings.trainingAllowed = training;
    value.settings.voiceTrainingAllowed = voice;
    AccountSettingsResponse::BetaSettings beta;
    beta.agentMode = true;
    value.betaSettings.setWrappedValue(beta);
    return value;
}

TEST(AccountSettingStatesTests, AccountSettingStatesFollowTheCacheTheRefreshAndTheUpdates) {
    ServiceRig rig;
    const auto& training = account_settings::trainingAllowed;
    const auto& voice = account_settings::voiceTrainingAllowed;
    const auto& birthday = account_settings::birthday;
    {
        // The first service exists to fill the rig's cache: setting its status stores the response
        // that the next service from the same rig starts with.
        const auto empty = rig.make();
        EXPECT_EQ(describe(empty->requestState(training)), "initial none");
        EXPECT_FALSE(empty->state(training).isKnown());
        empty->setAccountSettingsStatus(
            Service::Status(std::nullopt, RequestState<AccountSettingsResponse>::fromValue(settings(true, false))));
    }
    const auto service = rig.make();
    EXPECT_EQ(describe(service->requestState(training)), "success T");
    EXPECT_EQ(service->state(training), BoolState::known(true));
    EXPECT_EQ(service->state(account_beta_settings::agentMode), BoolState::known(true));
    EXPECT_FALSE(service->state(birthday).isKnown());

    // Declared ahead of the sinks, whose callbacks hold references to these vectors, so the
    // vectors are destroyed after them.
    std::vector<std::string> trainingStates;
    std::vector<std::string> voiceValues;
    std::vector<std::string> combined;
    auto trainingSink = sink(service->requestStatePublisher(training),
                             [&](const State& value) { trainingStates.push_back(describe(value)); });
    auto voiceSink = sink(service->statePublisher(voice),
                          [&](const BoolState& value) { voiceValues.push_back(valueText(value)); });
    auto combinedSink = sink(service->combinedRequestStatePublisher({training, voice}),
                             [&](const State& value) { combined.push_back(describe(value)); });

    // A first refresh over the restored response does not show as loading.
    rig.api->settingsAnswers = {settings(true, false)};
    // Started but not awaited, so the next line can look at the state while the refresh is still
    // under way.
    auto refresh = rig.start<void>([service] { return service->refreshAccountSettings(); });
    EXPECT_EQ(describe(service->requestState(training)), "success T");
    while (!refresh.isFinished()) rig.advance(1);
    // The same voice value after the refresh emits nothing new.
    EXPECT_EQ(voiceValues, std::vector<std::string>{"F"});

    rig.api->writeErrors = {std::make_shared<URLError>(URLError::Code::timedOut)};
    EXPECT_EQ(rig.run([service, training] { return service->setAccountSetting(training, false); }),
              "NSURLErrorDomain -1001");
    // The rejected false is not kept: the setting returns to T with the failure attached. The
    // other setting stays a success, since the failure belongs to the updated setting alone.
    EXPECT_EQ(describe(service->requestState(training)), "failure(reloading) T");
    EXPECT_EQ(describe(service->requestState(voice)), "success F");
    // The restored response, the refreshed status, then the setting's own
    // entry (a new reference each), the update's loading and its failure.
    EXPECT_EQ(trainingStates, (std::vector<std::string>{"success T", "success T", "success T", "reloading T",
                                                        "failure(reloading) T"}));
    // Training T and voice F combine to F. After the failed update the value is still F, but the
    // combined state takes on training's failure.
    EXPECT_EQ(combined.front(), "success F");
    EXPECT_EQ(combined.back(), "failure(reloading) F");
    trainingSink.cancel();
    voiceSink.cancel();
    combinedSink.cancel();

    std::vector<std::string> none;
    auto emptySink = sink(service->combinedRequestStatePublisher({}),
                          [&](const State& value) { none.push_back(describe(value)); });
    // With no settings to follow, the publisher still delivers one initial state on subscribing,
    // so a subscriber isn't left without a value.
    EXPECT_EQ(none, std::vector<std::string>{"initial none"});
}

}  // namespace account_setting_states_tests
}  // namespace nvk
