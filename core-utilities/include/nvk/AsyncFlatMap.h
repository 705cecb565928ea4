#pragma once
// flatMap(sequence, isolation, transform): for each element of a
// non-failing outer sequence, the elements of the non-failing inner
// sequence that `transform` makes of it, all in one non-failing stream.
//
// Pumped (see AsyncRestreamed.h); the forwarding task runs on `isolation`
// when one is given (the caller's actor), else on the shared pool. Each
// outer element gets a child task (shared pool) that calls the transform
// and hands the inner elements over one at a time, reading the next only
// once the consumer has taken the last; inner sequences run concurrently
// with each other and with the outer iteration and their elements
// interleave. At most kFlatMapActiveInnerLimit inner sequences are read at
// once: the outer sequence is read on only when one of them has ended, so
// an endless outer sequence cannot pile up children or elements. The
// output finishes once the outer sequence and every inner sequence have
// ended. When the output goes away the forwarding task stops reading the
// outer sequence and the cancelled inner iterations end on their own.
// The transform runs on a child task and must be thread-safe.

#include "nvk/AsyncRestreamed.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/Cancellation.h"
#include "nvk/Executor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

inline constexpr std::size_t kFlatMapActiveInnerLimit = 16;

namespace detail {

// Tells the outer iteration that a child has ended, however it ended.
struct FlatMapSlotRelease {
    TakenSignal::Continuation freed;
    ~FlatMapSlotRelease() { freed.yield(std::monostate{}); }
};

template <class F, class E, class Continuation>
Async<void> flatMapChild(F transform, E element, Continuation output, TakenSignal::Continuation freed) {
    FlatMapSlotRelease release{std::move(freed)};
    auto inner = transform(std::move(element));
    auto iterator = inner.makeAsyncIterator();
    auto taken = TakenSignal::makeStream();
    AwaitPacing pacing;
    while (true) {
        if (pacing.due()) co_await yieldNow();
        auto value = co_await iterator.next();
        if (!value) break;
        if (!co_await handOver(output, std::move(*value), taken)) break;
    }
}

template <class S, class F, class Continuation>
Async<void> forwardFlatMap(S outer, F transform, Continuation output) {
    auto freed = TakenSignal::makeStream();
    try {
        auto body = [&](TaskGroup<void>& group) -> Async<void> {
            auto iterator = outer.makeAsyncIterator();
            std::size_t active = 0;
            AwaitPacing pacing;
            while (!isTaskCancelled()) {
                if (active == kFlatMapActiveInnerLimit) {
                    if (!co_await freed.stream.next()) break;  // cancelled
                    --active;
                    continue;
                }
                if (pacing.due()) co_await yieldNow();
                auto element = co_await iterator.next();
                if (!element) break;
                ++active;
                group.addTask([transform, element = std::move(*element), output, done = freed.continuation]() {
                    return flatMapChild(transform, element, output, done);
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
    auto made = AsyncStream<detail::HandedOver<R>>::makeStream();
    TaskOptions options;
    options.executor = std::move(isolation);
    Task<void> forwarding(std::move(options), [sequence = std::move(sequence), transform = std::move(transform),
                                               output = made.continuation]() mutable {
        return detail::forwardFlatMap(std::move(sequence), std::move(transform), std::move(output));
    });
    detail::cancelOnTermination(made.continuation, std::move(forwarding));
    return detail::takingHandedOver<AsyncStream<R>>(std::move(made.stream));
}

template <AsyncSequence S, class F>
auto flatMap(S sequence, F transform) {
    return flatMap(std::move(sequence), ExecutorRef{}, std::move(transform));
}

}  // namespace nvk
