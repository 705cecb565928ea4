#pragma once
// LazyTask<Value>: an asynchronous, failable operation run once, on first
// demand, whose outcome every caller shares.
//
// An actor: its state is touched only on its own serial executor. The
// first value() starts one unstructured task on the shared pool (not on
// the actor) running the operation; that start and the state change are
// one step on the actor, so concurrent callers never start two runs.
// Every caller, first or later, awaits that same task and gets its value
// or its error; a failure is kept and never retried. Creating a LazyTask
// runs nothing.
//
// Cancelling a caller's task does not cancel the shared run, and the
// caller keeps waiting until the run has finished (awaiting a task's value
// is not cancellation-aware). The operation must be safe to run on
// another thread. Held by std::shared_ptr; value() may be called from any
// task.

#include "nvk/Async.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace nvk {

template <class Value>
class LazyTask {
public:
    using Operation = std::function<Async<Value>()>;

    struct Pending {
        Operation operation;
    };
    struct Started {
        Task<Value> task;
    };
    using State = std::variant<Pending, Started>;

    explicit LazyTask(Operation operation)
        : executor_(SerialExecutor::make("nvk.LazyTask")), state_(Pending{std::move(operation)}) {}

    Async<Value> value() {
        co_await executor_->hop();
        if (auto* pending = std::get_if<Pending>(&state_)) {
            Operation operation = std::move(pending->operation);
            state_ = Started{Task<Value>([operation = std::move(operation)] { return operation(); })};
        }
        Task<Value> task = std::get<Started>(state_).task;
        co_return co_await task.value();
    }

private:
    std::shared_ptr<SerialExecutor> executor_;
    State state_;
};

}  // namespace nvk
