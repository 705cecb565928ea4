/*
 * Gives tests an application state observer and a network state observer whose current state,
 * previous state and time of last change are set once in the constructor and returned as they are.
 * A test can thus predict the tags derived from them.
 */
#pragma once
// Observers that hold fixed states, for failure reports.

#include "nvk/ApplicationStateObserver.h"
#include "nvk/Empty.h"
#include "nvk/NetworkState.h"

#include <optional>

namespace nvk::test {

class FixedApplicationState final : public ApplicationStateObserver {
public:
    FixedApplicationState(ApplicationState state, ApplicationState previous, std::optional<Date> changed)
        : state_(state), previous_(previous), changed_(changed) {}
    ApplicationState state() const override { return state_; }
    ApplicationState previousState() const override { return previous_; }
    std::optional<Date> lastStateChange() const override { return changed_; }
    // The state cannot change, so subscribers get a publisher that carries no values.
    AnyPublisher<ApplicationState, Never> statePublisher() const override {
        return eraseToAnyPublisher(Empty<ApplicationState, Never>());
    }

private:
    ApplicationState state_, previous_;
    // Left without a value, it stands for an observer that has seen no change yet, and no time in
    // state can be derived.
    std::optional<Date> changed_;
};

class FixedNetworkState final : public NetworkStateObserver {
public:
    FixedNetworkState(NetworkState state, NetworkState previous, std::optional<Date> changed)
        : state_(std::move(state)), previous_(std::move(previous)), changed_(changed) {}
    NetworkState state() const override { return state_; }
    NetworkState previousState() const override { return previous_; }
    std::optional<Date> lastStateChange() const override { return changed_; }

private:
    NetworkState state_, previous_;
    std::optional<Date> changed_;
};

}  // namespace nvk::test
