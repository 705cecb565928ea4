#pragma once
// restreamed(sequence, completion): the same elements through a new
// failable stream, with `completion` told exactly once how the source
// ended (success, or failure with its error) before the stream's end or
// failure becomes visible to its consumer.
//
// The forwarding pattern shared with compactMap, merge and flatMap:
// - the source is consumed at once, by a new unstructured task on the
//   shared pool (inheriting the caller's priority), whether or not anybody
//   reads the output; the output buffers without limit;
// - the output's termination (finished, consumer dropped or its task
//   cancelled) cancels that forwarding task; cancelling the caller's task
//   does not.
// When the consumer leaves early, the completion still runs once, when the
// source ends or fails in response to the cancelled forwarding task.
// The completion runs on the forwarding task and must be thread-safe.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Error.h"
#include "nvk/Result.h"
#include "nvk/Task.h"

#include <exception>
#include <functional>
#include <utility>

namespace nvk {

namespace detail {

template <class S, class Continuation>
Async<void> forwardRestreamed(S source, std::function<void(Result<void>)> completion, Continuation output) {
    auto iterator = source.makeAsyncIterator();
    ErrorPtr failure;
    try {
        while (auto element = co_await iterator.next()) output.yield(std::move(*element));
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        completion(Result<void>::failure(failure));
        output.finish(failure);
    } else {
        completion(Result<void>::success());
        output.finish();
    }
}

// Ties a forwarding task to its output: the output's termination cancels it.
template <class Continuation>
void cancelOnTermination(const Continuation& output, Task<void> forwarding) {
    output.setOnTermination([forwarding = std::move(forwarding)](StreamTermination) { forwarding.cancel(); });
}

}  // namespace detail

template <AsyncSequence S>
AnyAsyncSequence<AsyncSequenceElement<S>, ErrorPtr> restreamed(S sequence, std::function<void(Result<void>)> completion) {
    using E = AsyncSequenceElement<S>;
    auto made = AsyncThrowingStream<E>::makeStream();
    Task<void> forwarding([sequence = std::move(sequence), completion = std::move(completion),
                           output = made.continuation]() mutable {
        return detail::forwardRestreamed(std::move(sequence), std::move(completion), std::move(output));
    });
    detail::cancelOnTermination(made.continuation, std::move(forwarding));
    return eraseToAnyAsyncSequence(std::move(made.stream));
}

}  // namespace nvk
