#pragma once
// compactMap(sequence, transform): a failable stream of the transform's
// present results, in source order; absent results are skipped.
//
// Pull-based (see AsyncRestreamed.h): each next() reads the source in the
// consumer's own task until the transform gives a result, the source ends
// or it fails; nothing is read ahead. Before each transform the reading
// checks for cancellation of the consumer's task and, when cancelled, ends
// the stream, as a cancelled consumer of any stream sees its end. A source
// error fails the stream with that error; after the end or a failure the
// stream stays ended. The transform runs on the consumer's task and must be
// thread-safe.

#include "nvk/AsyncRestreamed.h"
#include "nvk/AsyncSequence.h"
#include "nvk/AsyncThrowingStream.h"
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

template <class S, class F>
struct CompactMapReading {
    AsyncIteratorOf<S> iterator;
    F transform;
    bool ended = false;
    AwaitPacing pacing;
};

template <class R, class S, class F>
Async<std::optional<R>> nextCompactMapped(std::shared_ptr<CompactMapReading<S, F>> reading) {
    while (!reading->ended) {
        if (reading->pacing.due()) co_await yieldNow();
        ErrorPtr failure;
        try {
            auto element = co_await reading->iterator.next();
            if (!element || isTaskCancelled()) break;
            if (auto result = reading->transform(std::move(*element))) {
                co_return std::move(*result);
            }
        } catch (...) {
            failure = toError(std::current_exception());
        }
        if (failure) {
            reading->ended = true;
            failure->raise();
        }
    }
    reading->ended = true;
    co_return std::nullopt;
}

}  // namespace detail

template <AsyncSequence S, class F>
    requires std::is_invocable_v<F&, AsyncSequenceElement<S>>
auto compactMap(S sequence, F transform) {
    using R = typename std::invoke_result_t<F&, AsyncSequenceElement<S>>::value_type;
    using Reading = detail::CompactMapReading<S, F>;
    auto reading = std::make_shared<Reading>(Reading{sequence.makeAsyncIterator(), std::move(transform), false, {}});
    return AsyncThrowingStream<R>::unfolding(
        [reading = std::move(reading)] { return detail::nextCompactMapped<R, S, F>(reading); });
}

}  // namespace nvk
