#pragma once
// compactMap(sequence, transform): a failable stream of the transform's
// present results, in source order; absent results are skipped. Follows
// the forwarding pattern of restreamed (AsyncRestreamed.h): eager
// consumption on a forwarding task, unbounded output, output termination
// cancels the task. Before each transform the forwarding task checks for
// cancellation and, when cancelled, finishes the output with
// CancellationError. Source errors finish the output with that error.
// The transform runs on the forwarding task and must be thread-safe.

#include "nvk/AsyncRestreamed.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Cancellation.h"
#include "nvk/Task.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class S, class F, class Continuation>
Async<void> forwardCompactMap(S source, F transform, Continuation output) {
    auto iterator = source.makeAsyncIterator();
    ErrorPtr failure;
    try {
        while (auto element = co_await iterator.next()) {
            if (isTaskCancelled()) {
                failure = std::make_shared<CancellationError>();
                break;
            }
            if (auto result = transform(std::move(*element))) output.yield(std::move(*result));
        }
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        output.finish(failure);
    } else {
        output.finish();
    }
}

}  // namespace detail

template <AsyncSequence S, class F>
    requires std::is_invocable_v<F&, AsyncSequenceElement<S>>
auto compactMap(S sequence, F transform) {
    using R = typename std::invoke_result_t<F&, AsyncSequenceElement<S>>::value_type;
    auto made = AsyncThrowingStream<R>::makeStream();
    Task<void> forwarding([sequence = std::move(sequence), transform = std::move(transform),
                           output = made.continuation]() mutable {
        return detail::forwardCompactMap(std::move(sequence), std::move(transform), std::move(output));
    });
    detail::cancelOnTermination(made.continuation, std::move(forwarding));
    return std::move(made.stream);
}

}  // namespace nvk
