#pragma once
// flatMap(sequence, isolation, transform): for each element of a
// non-failing outer sequence, the elements of the non-failing inner
// sequence that `transform` makes of it, all in one non-failing stream.
//
// Forwarding pattern of restreamed (AsyncRestreamed.h); the forwarding
// task runs on `isolation` when one is given (the caller's actor), else on
// the shared pool. Each outer element gets a child task (shared pool) that
// calls the transform and forwards the inner elements, so inner sequences
// run concurrently with each other and with the outer iteration and their
// elements interleave. The output finishes once the outer sequence and
// every inner sequence have ended. Cancellation is not checked: when the
// output terminates, the cancelled inner iterations end on their own.
// The transform runs on a child task and must be thread-safe.

#include "nvk/AsyncRestreamed.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/Executor.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class F, class E, class Continuation>
Async<void> flatMapChild(F transform, E element, Continuation output) {
    auto inner = transform(std::move(element));
    auto iterator = inner.makeAsyncIterator();
    while (auto value = co_await iterator.next()) output.yield(std::move(*value));
}

template <class S, class F, class Continuation>
Async<void> forwardFlatMap(S outer, F transform, Continuation output) {
    try {
        auto body = [&](TaskGroup<void>& group) -> Async<void> {
            auto iterator = outer.makeAsyncIterator();
            while (auto element = co_await iterator.next()) {
                group.addTask([transform, element = std::move(*element), output]() {
                    return flatMapChild(transform, element, output);
                });
            }
        };
        co_await withTaskGroup<void>(body);
    } catch (...) {
        // Non-failing by contract; the output still ends.
    }
    output.finish();
}

}  // namespace detail

template <AsyncSequence S, class F>
    requires std::is_invocable_v<F&, AsyncSequenceElement<S>> &&
             AsyncSequence<std::invoke_result_t<F&, AsyncSequenceElement<S>>>
auto flatMap(S sequence, ExecutorRef isolation, F transform) {
    using Inner = std::invoke_result_t<F&, AsyncSequenceElement<S>>;
    using R = AsyncSequenceElement<Inner>;
    auto made = AsyncStream<R>::makeStream();
    TaskOptions options;
    options.executor = std::move(isolation);
    Task<void> forwarding(std::move(options), [sequence = std::move(sequence), transform = std::move(transform),
                                               output = made.continuation]() mutable {
        return detail::forwardFlatMap(std::move(sequence), std::move(transform), std::move(output));
    });
    detail::cancelOnTermination(made.continuation, std::move(forwarding));
    return std::move(made.stream);
}

template <AsyncSequence S, class F>
auto flatMap(S sequence, F transform) {
    return flatMap(std::move(sequence), ExecutorRef{}, std::move(transform));
}

}  // namespace nvk
