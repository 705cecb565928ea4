#pragma once
// The vocabulary in which clients read one account setting: its state
// (known with a value, or unknown), the availability of a Boolean setting
// and why it is unavailable, and the reduction of several Boolean settings'
// request states to one.
//
// Plain values. Request states compare by case and reference identity
// (RequestState.h), never by the values inside.

#include "nvk/Error.h"
#include "nvk/RequestState.h"

#include <concepts>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

// `AccountSettingsService.SettingState`.
template <class Value>
class AccountSettingState {
public:
    static AccountSettingState known(Value value) { return AccountSettingState(std::move(value)); }
    static AccountSettingState unknown() { return AccountSettingState(); }

    bool isKnown() const noexcept { return value_.has_value(); }
    // The known value; none when unknown.
    const std::optional<Value>& value() const noexcept { return value_; }

    friend bool operator==(const AccountSettingState& a, const AccountSettingState& b)
        requires std::equality_comparable<Value>
    {
        return a.value_ == b.value_;
    }

private:
    AccountSettingState() = default;
    explicit AccountSettingState(Value value) : value_(std::move(value)) {}
    std::optional<Value> value_;
};

using BoolSettingRequestState = RequestState<AccountSettingState<bool>, ErrorPtr>;

// `AccountSettingsService.SettingAvailability.UnavailableReason`.
struct AccountSettingUnavailableReason {
    struct UnknownSettingState {
        BoolSettingRequestState requestState;
        friend bool operator==(const UnknownSettingState&, const UnknownSettingState&) = default;
    };
    struct DisallowedByWorkspace {
        friend bool operator==(const DisallowedByWorkspace&, const DisallowedByWorkspace&) = default;
    };
    struct FeatureFlagDisabled {
        friend bool operator==(const FeatureFlagDisabled&, const FeatureFlagDisabled&) = default;
    };
    struct Disabled {
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    std::variant<UnknownSettingState, DisallowedByWorkspace, FeatureFlagDisabled, Disabled> cases;

    friend bool operator==(const AccountSettingUnavailableReason&, const AccountSettingUnavailableReason&) = default;
};

// `AccountSettingsService.SettingAvailability`.
struct AccountSettingAvailability {
    using UnavailableReason = AccountSettingUnavailableReason;

    struct Available {
        AccountSettingState<bool> state;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct Unavailable {
        UnavailableReason reason;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    struct AvailableInteractionDisabled {
        friend bool operator==(const AvailableInteractionDisabled&, const AvailableInteractionDisabled&) = default;
    };
    std::variant<Available, Unavailable, Unknown, AvailableInteractionDisabled> cases;

    bool isAvailable() const noexcept {
        return std::holds_alternative<Available>(cases) || std::holds_alternative<AvailableInteractionDisabled>(cases);
    }
    bool isOn() const noexcept {
        const auto* available = std::get_if<Available>(&cases);
        return available && available->state.value() == std::optional<bool>(true);
    }
    bool isInteractionDisabled() const noexcept {
        return std::holds_alternative<AvailableInteractionDisabled>(cases);
    }

    friend bool operator==(const AccountSettingAvailability&, const AccountSettingAvailability&) = default;
};

// True exactly when the state's value is known(true).
bool isSettingOn(const BoolSettingRequestState& state);

// One request state for several Boolean settings, in list order: the
// combined value is known(false) when any is, else unknown when any is
// unknown or has no value, else known(true) (none when no state has a
// value); loading when any is loading, else the first failure's error,
// else success (initial without a value). New references for the value.
BoolSettingRequestState combinedSettingRequestState(const std::vector<BoolSettingRequestState>& states);

}  // namespace nvk
