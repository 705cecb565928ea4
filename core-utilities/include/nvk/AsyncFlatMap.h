#pragma once
// flatMap(sequence, isolation, transform): for each element of a
// non-failing outer sequence, the elements of the non-failing inner
// sequence that `transform` makes of it, all in one non-failing stream.
//
// Forwarding pattern of restreamed (AsyncRestreamed.h, hand-over in
// AsyncBoundedHandOver.h); the forwarding task, started at once, runs on
// `isolation` when one is given (the caller's actor), else on the shared
// pool. Each outer element gets a child task (shared pool) that calls the
// transform and hands the inner elements over one at a time, reading the
// next only once the consumer has taken the last, so at most one element
// waits per inner sequence. Inner sequences run concurrently with each
// other and with the outer iteration, however many there are (long-lived
// inner sequences such as subscriptions all stay live), and their elements
// interleave. The output finishes once the outer sequence and every inner
// sequence have ended. Cancellation is not checked: when the output
// terminates, the cancelled inner iterations end on their own.
// The transform runs on a child task and must be thread-safe.

#include "nvk/AsyncBoundedHandOver.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/Executor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class F, class E, class HandOver>
Async<void> flatMapChild(F transform, E element, HandOver handOver) {
    auto sender = handOver.sender(1);
    auto inner = transform(std::move(element));
    auto iterator = inner.makeAsyncIterator();
    AwaitPacing pacing;
    while (true) {
        if (pacing.due()) co_await yieldNow();
        auto value = co_await iterator.next();
        if (!value) break;
        if (!co_await sender.send(std::move(*value))) break;  // the output has gone
    }
}

template <class S, class F, class HandOver>
Async<void> forwardFlatMap(S outer, F transform, HandOver handOver) {
    try {
        auto body = [&](TaskGroup<void>& group) -> Async<void> {
            auto iterator = outer.makeAsyncIterator();
            AwaitPacing pacing;
            while (true) {
                if (pacing.due()) co_await yieldNow();
                auto element = co_await iterator.next();
                if (!element) break;
                group.addTask([transform, element = std::move(*element), handOver]() {
                    return flatMapChild(transform, element, handOver);
                });
            }
        };
        co_await withTaskGroup<void>(body);
    } catch (...) {
        // Non-failing by contract; the output still ends.
    }
    handOver.finish();
}

}  // namespace detail

template <AsyncSequence S, class F>
    requires std::is_invocable_v<F&, AsyncSequenceElement<S>> &&
             AsyncSequence<std::invoke_result_t<F&, AsyncSequenceElement<S>>>
auto flatMap(S sequence, ExecutorRef isolation, F transform) {
    using Inner = std::invoke_result_t<F&, AsyncSequenceElement<S>>;
    using HandOver = detail::BoundedHandOver<AsyncSequenceElement<Inner>, false>;
    TaskOptions options;
    options.executor = std::move(isolation);
    return HandOver::start(std::move(options), [sequence = std::move(sequence), transform = std::move(transform)](
                                                   HandOver handOver) mutable {
        return detail::forwardFlatMap(std::move(sequence), std::move(transform), std::move(handOver));
    });
}

template <AsyncSequence S, class F>
auto flatMap(S sequence, F transform) {
    return flatMap(std::move(sequence), ExecutorRef{}, std::move(transform));
}

}  // namespace nvk
