#pragma once
// restreamed(sequence, completion): the same elements through a new
// failable sequence, with `completion` told exactly once how the source
// ended (success, or failure with its error) before the end or failure
// becomes visible to the consumer.
//
// The forwarding pattern shared with compactMap, merge and flatMap
// (AsyncBoundedHandOver.h):
// - the source is consumed at once, by a new unstructured task on the
//   shared pool (inheriting the caller's priority), whether or not anybody
//   reads the output yet;
// - it reads at most kForwardingReadAhead elements ahead of the consumer
//   and then waits (a suspended coroutine, no thread) until one is taken,
//   so a slow or absent consumer of a fast or endless source holds bounded
//   memory;
// - the output's termination (finished, consumer dropped or its task
//   cancelled) cancels that forwarding task; cancelling the caller's task
//   does not.
// When the consumer leaves early, the forwarding task reads on without
// keeping anything, and the completion runs once when the source ends or
// fails in response to the cancelled task: the source decides.
// The completion runs on the forwarding task and must be thread-safe.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/AsyncBoundedHandOver.h"
#include "nvk/AsyncSequence.h"
#include "nvk/Error.h"
#include "nvk/Result.h"
#include "nvk/Sleep.h"

#include <exception>
#include <functional>
#include <utility>

namespace nvk {

namespace detail {

template <class S, class HandOver>
Async<void> forwardRestreamed(S source, std::function<void(Result<void>)> completion, HandOver handOver) {
    auto sender = handOver.sender(kForwardingReadAhead);
    auto iterator = source.makeAsyncIterator();
    AwaitPacing pacing;
    ErrorPtr failure;
    try {
        while (true) {
            if (pacing.due()) co_await yieldNow();
            auto element = co_await iterator.next();
            if (!element) break;
            co_await sender.send(std::move(*element));  // discarded once the output has gone
        }
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        completion(Result<void>::failure(failure));
        handOver.finish(failure);
    } else {
        completion(Result<void>::success());
        handOver.finish();
    }
}

}  // namespace detail

template <AsyncSequence S>
AnyAsyncSequence<AsyncSequenceElement<S>, ErrorPtr> restreamed(S sequence, std::function<void(Result<void>)> completion) {
    using HandOver = detail::BoundedHandOver<AsyncSequenceElement<S>, true>;
    return eraseToAnyAsyncSequence(
        HandOver::start({}, [sequence = std::move(sequence), completion = std::move(completion)](HandOver handOver) mutable {
            return detail::forwardRestreamed(std::move(sequence), std::move(completion), std::move(handOver));
        }));
}

}  // namespace nvk
