#pragma once
// Observation: reading an observed property while a view's body is
// evaluated registers that view; writing the property re-evaluates exactly
// the views that read it. A tracker fires at most once; a view gets a new
// tracker on each evaluation, so only its latest reads count.
//
// Main thread only: observed properties of view models are written on the
// main executor, and trackers fire synchronously inside the write.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nvk::ui {

class ObservationTracker {
public:
    explicit ObservationTracker(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    // Calls onChange the first time only.
    void fire();
    bool hasFired() const { return fired_; }

private:
    std::function<void()> onChange_;
    bool fired_ = false;
};

// Makes a tracker current on this thread for the lifetime of the scope.
class ObservationScope {
public:
    explicit ObservationScope(std::shared_ptr<ObservationTracker> tracker);
    ~ObservationScope();
    ObservationScope(const ObservationScope&) = delete;
    ObservationScope& operator=(const ObservationScope&) = delete;

    static std::shared_ptr<ObservationTracker> current();

private:
    std::shared_ptr<ObservationTracker> previous_;
};

class ObservationRegistrar {
public:
    ObservationRegistrar() = default;
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Registers the current tracker, if any.
    void access() const;
    // Fires and forgets every registered tracker.
    void notify();
    std::size_t observerCount() const;

private:
    mutable std::vector<std::weak_ptr<ObservationTracker>> trackers_;
};

// An observed property of an observable object (a view model).
template <class T>
class Observed {
public:
    Observed() = default;
    explicit Observed(T value) : value_(std::move(value)) {}

    const T& get() const {
        registrar_.access();
        return value_;
    }
    const T& operator()() const { return get(); }
    void set(T value) {
        value_ = std::move(value);
        registrar_.notify();
    }
    template <class F>
    void mutate(F&& f) {
        std::forward<F>(f)(value_);
        registrar_.notify();
    }
    // Reads without registering the reader.
    const T& peek() const { return value_; }

private:
    T value_{};
    ObservationRegistrar registrar_;
};

// Runs `apply` with a fresh tracker current; `onChange` runs once, on the
// first change of anything `apply` read. Keep the returned tracker alive
// for as long as the change should be reported.
template <class F>
std::shared_ptr<ObservationTracker> withObservationTracking(F&& apply, std::function<void()> onChange) {
    auto tracker = std::make_shared<ObservationTracker>(std::move(onChange));
    ObservationScope scope(tracker);
    std::forward<F>(apply)();
    return tracker;
}

}  // namespace nvk::ui
