/*
 * Turns a publisher's output into plain fields that a test can compare. record() creates a shared
 * Recorder, subscribes it and returns it. The recorder keeps its subscription so that the test can
 * request more or cancel later, and it takes no lock, so sends from other threads must be joined
 * before reading.
 */
#pragma once
// A subscriber for tests: asks for a fixed demand and records what arrives.

#include "nvk/Publisher.h"

#include <memory>
#include <optional>
#include <vector>

namespace nvk::test_support {

template <class T, class F = Never>
struct Recorder final : Subscriber<T, F> {
    explicit Recorder(Demand first = Demand::unlimited(), Demand more = Demand::none()) : initial(first), perValue(more) {}
    void receive(std::shared_ptr<Subscription> s) override {
        subscription = s;
        if (!initial.isNone()) s->request(initial);
    }
    Demand receive(const T& v) override {
        values.push_back(v);
        // Added to the outstanding demand after each value; none leaves only the initial request.
        return perValue;
    }
    void receive(const Completion<F>& c) override {
        ++completions;
        if (c.isFailure()) failure = c.error();
    }
    // Exactly one, so a repeated completion counts as an error too.
    bool finished() const { return completions == 1 && !failure; }

    Demand initial, perValue;
    std::shared_ptr<Subscription> subscription;
    std::vector<T> values;
    int completions = 0;
    std::optional<F> failure;
};

template <class T, class F = Never, class P>
std::shared_ptr<Recorder<T, F>> record(const P& publisher, Demand first = Demand::unlimited()) {
    auto r = std::make_shared<Recorder<T, F>>(first);
    publisher.subscribe(r);
    return r;
}

}  // namespace nvk::test_support
