#pragma once
// restreamed(sequence, completion): the same elements through a new
// failable sequence, with `completion` told exactly once how the source
// ended (success, or failure with its error) before the end or failure
// becomes visible to the consumer.
//
// Buffering of the stream operators (compactMap, merge, flatMap and this
// one): nothing is read ahead without bound, so a slow consumer of a fast
// or endless source holds bounded memory.
// - Single-source operators (restreamed, compactMap) read their source in
//   the consumer's own task, one element per next(): nothing is read before
//   the consumer asks, nothing crosses threads, and the consumer's
//   cancellation reaches the source directly.
// - Operators over several sources at once (merge, flatMap) run one pump
//   task per source that hands its element over and waits until the
//   consumer has taken it before reading the next: at most one element
//   waits per source. The output going away (dropped, or its consumer's
//   task cancelled) cancels the pumps; cancelling the task that called the
//   operator does not.
//
// restreamed reads in the consumer's task, so the completion runs there
// when the source ends or fails. A consumer that leaves before the end
// (drops every copy of the output) stops the reading; the completion then
// runs once, with CancellationError, on the thread that drops the last
// copy. The completion must be thread-safe and must not throw.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Error.h"
#include "nvk/Result.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace nvk {

namespace detail {

// Where the compiler makes no tail call of a coroutine transfer
// (unoptimised and sanitizer builds), every await that completes at once
// nests the awaiter's resumption on the stack; a reading loop yields to its
// executor every so many awaits so the stack stays bounded however long the
// source is.
struct AwaitPacing {
    static constexpr std::uint32_t kAwaitsBetweenYields = 256;
    std::uint32_t awaits = 0;
    bool due() noexcept { return ++awaits % kAwaitsBetweenYields == 0; }
};

// Signalled by the consumer when it takes a pump's element.
using TakenSignal = AsyncStream<std::monostate>;

// An element waiting for the consumer, with the signal its pump waits for.
template <class E>
struct HandedOver {
    E element;
    TakenSignal::Continuation taken;
};

// Offers `element` to the consumer and waits until it is taken. False when
// the output has gone or the pump's task was cancelled.
template <class Output, class E>
Async<bool> handOver(const Output& output, E element, const TakenSignal::MakeStreamResult& taken) {
    if (output.yield(HandedOver<E>{std::move(element), taken.continuation}).isTerminated()) co_return false;
    auto signal = co_await taken.stream.next();
    co_return signal.has_value();
}

// The consumer side of the pumps' hand-over.
template <class Pending>
struct Taking {
    Pending pending;
    AwaitPacing pacing;
};

template <class E, class Pending>
Async<std::optional<E>> takeHandedOver(std::shared_ptr<Taking<Pending>> taking) {
    if (taking->pacing.due()) co_await yieldNow();
    auto handed = co_await taking->pending.next();
    if (!handed) co_return std::nullopt;
    handed->taken.yield(std::monostate{});
    co_return std::move(handed->element);
}

// The output of a pumped operator: each next() takes one handed-over
// element and lets its pump read on. Dropping it terminates `pending`.
template <class Output, class Pending>
Output takingHandedOver(Pending pending) {
    using E = typename Output::Element;
    auto taking = std::make_shared<Taking<Pending>>(Taking<Pending>{std::move(pending), {}});
    return Output::unfolding([taking = std::move(taking)] { return takeHandedOver<E>(taking); });
}

// Ties a pump task to its output: the output's termination cancels it.
template <class Continuation>
void cancelOnTermination(const Continuation& output, Task<void> pumping) {
    output.setOnTermination([pumping = std::move(pumping)](StreamTermination) { pumping.cancel(); });
}

template <class S>
struct RestreamReading {
    RestreamReading(AsyncIteratorOf<S> i, std::function<void(Result<void>)> c)
        : iterator(std::move(i)), completion(std::move(c)) {}
    RestreamReading(const RestreamReading&) = delete;
    RestreamReading& operator=(const RestreamReading&) = delete;
    // The consumer left before the end.
    ~RestreamReading() { complete(Result<void>::failure(std::make_shared<CancellationError>())); }

    void complete(Result<void> outcome) {
        if (auto c = std::exchange(completion, nullptr)) c(std::move(outcome));
    }

    AsyncIteratorOf<S> iterator;
    std::function<void(Result<void>)> completion;
    bool ended = false;
    AwaitPacing pacing;
};

template <class S>
Async<std::optional<AsyncSequenceElement<S>>> nextRestreamed(std::shared_ptr<RestreamReading<S>> reading) {
    if (reading->ended) co_return std::nullopt;
    if (reading->pacing.due()) co_await yieldNow();
    ErrorPtr failure;
    try {
        auto element = co_await reading->iterator.next();
        if (element) co_return element;
    } catch (...) {
        failure = toError(std::current_exception());
    }
    reading->ended = true;
    if (failure) {
        reading->complete(Result<void>::failure(failure));
        failure->raise();
    }
    reading->complete(Result<void>::success());
    co_return std::nullopt;
}

}  // namespace detail

template <AsyncSequence S>
AnyAsyncSequence<AsyncSequenceElement<S>, ErrorPtr> restreamed(S sequence, std::function<void(Result<void>)> completion) {
    using E = AsyncSequenceElement<S>;
    auto reading = std::make_shared<detail::RestreamReading<S>>(sequence.makeAsyncIterator(), std::move(completion));
    return eraseToAnyAsyncSequence(
        AsyncThrowingStream<E>::unfolding([reading = std::move(reading)] { return detail::nextRestreamed<S>(reading); }));
}

}  // namespace nvk
