#pragma once
// compactMap(sequence, transform): a failable stream of the transform's
// present results, in source order; absent results are skipped. Follows
// the forwarding pattern of restreamed (AsyncRestreamed.h): eager
// consumption on a forwarding task started at once, at most
// kForwardingReadAhead results waiting for the consumer, output
// termination cancels the task. Before each transform the forwarding task
// checks for cancellation and, when cancelled, finishes the output with
// CancellationError. Source errors finish the output with that error.
// The transform runs on the forwarding task and must be thread-safe.

#include "nvk/AsyncBoundedHandOver.h"
#include "nvk/AsyncSequence.h"
#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/Sleep.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class S, class F, class HandOver>
Async<void> forwardCompactMap(S source, F transform, HandOver handOver) {
    auto sender = handOver.sender(kForwardingReadAhead);
    auto iterator = source.makeAsyncIterator();
    AwaitPacing pacing;
    ErrorPtr failure;
    try {
        while (true) {
            if (pacing.due()) co_await yieldNow();
            auto element = co_await iterator.next();
            if (!element) break;
            if (isTaskCancelled()) {
                failure = std::make_shared<CancellationError>();
                break;
            }
            if (auto result = transform(std::move(*element))) co_await sender.send(std::move(*result));
        }
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        handOver.finish(failure);
    } else {
        handOver.finish();
    }
}

}  // namespace detail

template <AsyncSequence S, class F>
    requires std::is_invocable_v<F&, AsyncSequenceElement<S>>
auto compactMap(S sequence, F transform) {
    using R = typename std::invoke_result_t<F&, AsyncSequenceElement<S>>::value_type;
    using HandOver = detail::BoundedHandOver<R, true>;
    return HandOver::start({}, [sequence = std::move(sequence), transform = std::move(transform)](HandOver handOver) mutable {
        return detail::forwardCompactMap(std::move(sequence), std::move(transform), std::move(handOver));
    });
}

}  // namespace nvk
