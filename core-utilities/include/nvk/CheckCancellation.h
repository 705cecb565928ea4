#pragma once
// checkCancellation(error): throws the caller's own error, instead of the
// built-in CancellationError, when the current task is cancelled. An
// nvk::Error subclass is thrown as is; any other payload as
// TypedError<Payload>. Reads only the running task's flag; outside a task
// it never throws.

#include "nvk/Cancellation.h"
#include "nvk/Error.h"

#include <concepts>
#include <utility>

namespace nvk {

template <class E>
    requires(!std::same_as<std::decay_t<E>, ErrorPtr>)
void checkCancellation(E&& error) {
    if (!isTaskCancelled()) return;
    if constexpr (std::derived_from<std::decay_t<E>, Error>) {
        throw std::forward<E>(error);
    } else {
        raise(std::forward<E>(error));
    }
}

}  // namespace nvk
