#include "nvk/AwaitFirstValue.h"

#include "nvk/SerialExecutor.h"

namespace nvk {

TimeoutError::TimeoutError() : Error("PublisherUtilities.TimeoutError", 0) {}

const std::shared_ptr<Executor>& awaitFirstValueTimeoutExecutor() {
    // Never destroyed, so no wait races with its teardown at exit.
    static const auto* const executor =
        new std::shared_ptr<Executor>(SerialExecutor::make("com.norvik.toolbelt.awaitFirstValue.timeout"));
    return *executor;
}

namespace detail {

void throwTimeoutError() { throw TimeoutError(); }

void throwTimeoutOrCancellation() {
    if (isTaskCancelled()) throw CancellationError();
    throw TimeoutError();
}

}  // namespace detail

}  // namespace nvk
