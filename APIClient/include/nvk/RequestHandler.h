#pragma once
// RequestHandler<Value>: runs one asynchronous request at a time for a
// screen or view model and shows its progress as an observable,
// publishable RequestState.
//
//   auto handler = RequestHandler<Profile>::make();
//   handler->run(RequestHandler<Profile>::RunMode::replace, [api] { return api->profile(); });
//
// run() moves the state to loading and starts `perform` in a task of its
// own on the main executor; the value or error lands in the state only
// while that task is still the handler's current one (not replaced,
// cancelled or reset). Errors never escape: a current task's error becomes
// the idle failure state and is logged on the API log; a cancellation
// (isCancellation) reverts the loading state and is not logged; a success
// after the task was cancelled counts as a cancellation.
//
// Main executor only, every member; `perform` may hop elsewhere and the
// task comes back to the main executor for the result. The task holds the
// handler weakly, and destroying the handler cancels it. Reads of state()
// and task() register with the view layer's observation; changes notify
// their observers, and changes of the state are also sent through the
// property publisher (which finishes when the handler goes away).

#include "nvk/Async.h"
#include "nvk/ErrorClassification.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyPublisher.h"
#include "nvk/RequestState.h"
#include "nvk/Task.h"
#include "nvk/TaskAttachable.h"
#include "nvk/ui/Observation.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nvk {

namespace detail {
// "RequestHandler task resulted in an error" or, for a task that is no
// longer current, "... was replaced before completion, but resulted in an
// error", at level error on the API log.
void logRequestHandlerError(const ErrorPtr& error, bool replaced);
}  // namespace detail

template <class Value>
class RequestHandler final : public TaskAttachable<RequestHandler<Value>> {
    struct Private {};

public:
    using State = RequestState<Value>;
    using Perform = std::function<Async<Value>()>;

    enum class RunMode { replace, runIfIdle };

    class PropertyPublisher final : public AnyPropertyPublisher<RequestHandler> {
    public:
        explicit PropertyPublisher(RequestHandler& handler) : AnyPropertyPublisher<RequestHandler>(handler) {}
        ~PropertyPublisher() override { _state.sendCompletion(Completion<Never>::finished()); }

        // The current state, then every change.
        AnyPublisher<State, Never> state() const {
            return this->publisher(_state, [](const RequestHandler& handler) { return handler.state_; });
        }

        PassthroughSubject<State> _state;
    };

    explicit RequestHandler(Private) {}
    static std::shared_ptr<RequestHandler> make() { return std::make_shared<RequestHandler>(Private{}); }
    ~RequestHandler() override {
        // Finishes the publisher's subscribers while the handler is whole.
        publisher_.reset();
    }
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    const State& state() const {
        stateRegistrar_.access();
        return state_;
    }
    void setState(State state) {
        if (state == state_) {
            state_ = std::move(state);
            return;
        }
        state_ = std::move(state);
        stateChanged();
    }

    const std::optional<Task<void>>& task() const {
        taskRegistrar_.access();
        return task_;
    }
    void setTask(std::optional<Task<void>> task) {
        auto previous = std::exchange(task_, std::move(task));
        if (previous) previous->cancel();
        if (previous != task_) taskRegistrar_.notify();
    }

    PropertyPublisher& propertyPublisher() {
        if (!publisher_) publisher_ = std::make_unique<PropertyPublisher>(*this);
        return *publisher_;
    }

    // Returns at once; `perform` starts on a later main-executor turn.
    void run(RunMode runMode, Perform perform) {
        if (runMode == RunMode::runIfIdle && state_.isLoading()) return;
        if (!state_.isLoading()) mutateState([](State& state) { state.startLoading(); });
        auto holder = std::make_shared<std::optional<Task<void>>>();
        auto task = this->attachedTask(TaskPriority::medium,
                                       [holder, perform = std::move(perform)](WeakBox<RequestHandler>& owner) {
                                           return body(owner, holder, perform);
                                       });
        *holder = task;
        setTask(std::move(task));
    }

    // Stops a running request and reverts its loading state; nothing when idle.
    void cancel() {
        if (!state_.isLoading()) return;
        if (task_) task_->cancel();
        mutateState([](State& state) { state.cancelLoading(); });
    }

    void reset() {
        setState(State());
        setTask(std::nullopt);
    }

    // Returns once the handler is no longer loading (a replacing task is
    // awaited in turn).
    Async<void> waitForCompletion() {
        auto self = this->shared_from_this();
        co_await MainExecutor::shared().hop();
        while (self->state_.isLoading() && self->task_) {
            const Task<void> running = *self->task_;
            try {
                co_await running.value();
            } catch (...) {
                // The body catches everything; nothing arrives here.
            }
            co_await MainExecutor::shared().hop();
        }
    }

private:
    using Holder = std::shared_ptr<std::optional<Task<void>>>;

    // Parameters by value: they live in the coroutine's frame.
    static Async<void> body(WeakBox<RequestHandler> owner, Holder holder, Perform perform) {
        ErrorPtr failure;
        std::optional<Value> value;
        if (isTaskCancelled()) {
            failure = std::make_shared<CancellationError>();
        } else {
            try {
                value.emplace(co_await perform());
            } catch (...) {
                failure = toError(std::current_exception());
            }
            co_await MainExecutor::shared().hop();
            if (!failure && isTaskCancelled()) {
                value.reset();
                failure = std::make_shared<CancellationError>();
            }
        }
        const auto self = owner.value();
        const bool current = self && self->task_ && *holder && *self->task_ == **holder;
        if (!failure) {
            if (current) self->mutateState([&value](State& state) { state.succeed(std::move(*value)); });
            co_return;
        }
        const bool cancellation = isCancellation(failure);
        if (current && cancellation) {
            if (self->state_.isLoading()) self->mutateState([](State& state) { state.cancelLoading(); });
        } else if (current) {
            detail::logRequestHandlerError(failure, false);
            self->mutateState([&failure](State& state) { state.fail(failure); });
        } else if (!cancellation) {
            detail::logRequestHandlerError(failure, true);
        }
    }

    // One in-place change: registered, notified, then published.
    template <class Change>
    void mutateState(Change&& change) {
        stateRegistrar_.access();
        std::forward<Change>(change)(state_);
        stateChanged();
    }

    void stateChanged() {
        stateRegistrar_.notify();
        propertyPublisher()._state.send(state_);
    }

    State state_;
    std::optional<Task<void>> task_;
    std::unique_ptr<PropertyPublisher> publisher_;
    mutable ui::ObservationRegistrar stateRegistrar_;
    mutable ui::ObservationRegistrar taskRegistrar_;
};

}  // namespace nvk
