#pragma once
// merge(sequences): one failable stream with the elements of all inputs,
// interleaved as they arrive (each input keeps its own order).
//
// Forwarding pattern of restreamed (AsyncRestreamed.h, hand-over in
// AsyncBoundedHandOver.h): a forwarding task started at once runs one
// child task per input; a child checks for cancellation before handing
// each element over (a cancelled child fails with CancellationError) and
// reads its next element only once the consumer has taken the last, so at
// most one element per input waits. A failing input does not stop the others: the
// output ends only when every input has ended, normally when none failed,
// else with the first failure. "First" is the order in which the children
// met their failures: a child records its error before it unwinds, so a
// task that is slow to publish its end cannot let a later failure of
// another input take its place. An empty list finishes the output at once.

#include "nvk/AsyncBoundedHandOver.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Cancellation.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <exception>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {

// The first failure any child met; later ones are dropped.
using MergeFirstFailure = OSAllocatedUnfairLock<ErrorPtr>;

template <class S, class HandOver>
Async<void> mergeChild(S source, HandOver handOver, MergeFirstFailure firstFailure) {
    auto sender = handOver.sender(1);
    auto iterator = source.makeAsyncIterator();
    AwaitPacing pacing;
    try {
        while (true) {
            if (pacing.due()) co_await yieldNow();
            auto element = co_await iterator.next();
            if (!element) break;
            checkCancellation();
            if (!co_await sender.send(std::move(*element))) {
                checkCancellation();
                break;  // the output has gone
            }
        }
    } catch (...) {
        auto failure = toError(std::current_exception());
        firstFailure.withLock([&](ErrorPtr& first) {
            if (!first) first = std::move(failure);
        });
        throw;
    }
}

template <class S, class HandOver>
Async<void> forwardMerge(std::vector<S> sources, HandOver handOver) {
    ErrorPtr failure;
    MergeFirstFailure firstFailure;
    try {
        auto body = [&](TaskGroup<void>& group) -> Async<void> {
            for (auto& source : sources) {
                group.addTask([source, handOver, firstFailure]() { return mergeChild(source, handOver, firstFailure); });
            }
            co_await group.waitForAll();
        };
        co_await withThrowingTaskGroup<void>(body);
    } catch (...) {
        failure = firstFailure.value();
        if (!failure) failure = toError(std::current_exception());
    }
    if (failure) {
        handOver.finish(failure);
    } else {
        handOver.finish();
    }
}

}  // namespace detail

template <AsyncSequence S>
AsyncThrowingStream<AsyncSequenceElement<S>> merge(std::vector<S> sequences) {
    using HandOver = detail::BoundedHandOver<AsyncSequenceElement<S>, true>;
    return HandOver::start({}, [sequences = std::move(sequences)](HandOver handOver) mutable {
        return detail::forwardMerge(std::move(sequences), std::move(handOver));
    });
}

}  // namespace nvk
