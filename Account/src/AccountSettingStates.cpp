/*
 * Reduces several boolean request states to one, as an AND with a third outcome, unknown. One pass
 * collects flags and the first failure; the value is settled from the flags, and then the phase,
 * where loading goes before failure and failure before success.
 */
#include "nvk/AccountSettingStates.h"

namespace nvk {

bool isSettingOn(const BoolSettingRequestState& state) {
    // An unknown value is not equal to true, so it counts as off.
    const auto value = state.value();
    return value && value->value() == std::optional<bool>(true);
}

BoolSettingRequestState combinedSettingRequestState(const std::vector<BoolSettingRequestState>& states) {
    using State = AccountSettingState<bool>;
    bool anyValue = false;
    bool anyFalse = false;
    bool anyUnknown = false;
    bool anyLoading = false;
    const BoolSettingRequestState::Idle::Failure* firstFailure = nullptr;
    for (const auto& state : states) {
        const auto value = state.value();
        if (value) {
            anyValue = true;
            if (!value->isKnown()) {
                anyUnknown = true;
            } else if (!*value->value()) {
                anyFalse = true;
            }
        } else {
            anyUnknown = true;
        }
        if (state.isLoading()) anyLoading = true;
        if (const auto* idle = state.idleCase(); idle && !firstFailure) firstFailure = idle->failure();
    }
    std::optional<State> combined;
    // One known false decides the result: true, missing and false give false, while true and
    // missing give unknown. If no state has a value, combined stays empty.
    if (anyValue) combined = anyFalse ? State::known(false) : anyUnknown ? State::unknown() : State::known(true);

    using Loading = BoolSettingRequestState::Loading;
    using Idle = BoolSettingRequestState::Idle;
    auto loadingState = [&]() -> Loading {
        if (combined) return Loading::reloading(Reference<State>(*combined));
        return Loading::first();
    };
    if (anyLoading) return loadingState();
    if (firstFailure) {
        // A failed first load stays a first load, even if other states supplied a value.
        const Loading previous = firstFailure->loading.isFirst() ? Loading::first() : loadingState();
        return Idle::failure(previous, firstFailure->error);
    }
    if (combined) return Idle::success(Reference<State>(*combined));
    return Idle::initial();
}

}  // namespace nvk
