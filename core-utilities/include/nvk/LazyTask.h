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

    explicit LazyTask(Operation operation) : core_(std::make_shared<Core>(std::move(operation))) {}

    // The request holds the shared state itself, not this object: it may
    // resume on the executor after the last owner of the LazyTask let go.
    Async<Value> value() const { return value(core_); }

private:
    struct Core {
        explicit Core(Operation operation)
            : executor(SerialExecutor::make("nvk.LazyTask")), state(Pending{std::move(operation)}) {}
        std::shared_ptr<SerialExecutor> executor;
        State state;  // touched only on `executor`
    };

    static Async<Value> value(std::shared_ptr<Core> core) {
        co_await core->executor->hop();
        if (auto* pending = std::get_if<Pending>(&core->state)) {
            Operation operation = std::move(pending->operation);
            core->state = Started{Task<Value>([operation = std::move(operation)] { return operation(); })};
        }
        Task<Value> task = std::get<Started>(core->state).task;
        co_return co_await task.value();
    }

    std::shared_ptr<Core> core_;
};

}  // namespace nvk
