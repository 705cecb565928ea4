#pragma once
// AsyncPrependSequence<Base>: the elements of a lazily produced list, then
// the elements of a base sequence.
//
// The producer runs once per iterator, at that iterator's first next() (not
// when the sequence is built), on the consumer's task; it may be called
// from any thread. After the list is drained every next() goes to the base.
// A next() in a cancelled task returns the end at once without consulting
// the list or the base. Errors of the base pass through unchanged.
// No buffering or threads of its own.

#include "nvk/AsyncSequence.h"
#include "nvk/Async.h"
#include "nvk/Cancellation.h"

#include <algorithm>
#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

template <AsyncSequence Base>
class AsyncPrependSequence {
public:
    using Element = AsyncSequenceElement<Base>;
    using Producer = std::function<std::vector<Element>()>;

    AsyncPrependSequence(Base baseSequence, Producer producer)
        : base(std::move(baseSequence)), prependElements(std::move(producer)) {}

    class Iterator {
    public:
        // The iterator must stay where it is until the returned Async has been awaited.
        Async<std::optional<Element>> next() {
            if (isTaskCancelled()) co_return std::nullopt;
            if (!remainingElements) {
                auto list = prependElements_();
                std::reverse(list.begin(), list.end());
                remainingElements = std::move(list);
            }
            if (!remainingElements->empty()) {
                Element element = std::move(remainingElements->back());
                remainingElements->pop_back();
                co_return element;
            }
            co_return co_await base_.next();
        }

        // Still to deliver, last to deliver first; empty until the first next().
        std::optional<std::vector<Element>> remainingElements;

    private:
        friend class AsyncPrependSequence;
        Iterator(AsyncIteratorOf<Base> base, Producer producer)
            : base_(std::move(base)), prependElements_(std::move(producer)) {}
        AsyncIteratorOf<Base> base_;
        Producer prependElements_;
    };

    Iterator makeAsyncIterator() const { return Iterator(base.makeAsyncIterator(), prependElements); }

    Base base;
    Producer prependElements;
};

// List form: `producer` returns the elements to put first.
template <AsyncSequence S, class F>
    requires std::convertible_to<std::invoke_result_t<F&>, std::vector<AsyncSequenceElement<S>>>
AsyncPrependSequence<S> prepend(S sequence, F producer) {
    return AsyncPrependSequence<S>(std::move(sequence), std::move(producer));
}

// Single form: `producer` returns an optional element; absent prepends nothing.
template <AsyncSequence S, class F>
    requires std::same_as<std::invoke_result_t<F&>, std::optional<AsyncSequenceElement<S>>>
AsyncPrependSequence<S> prepend(S sequence, F producer) {
    using E = AsyncSequenceElement<S>;
    return AsyncPrependSequence<S>(std::move(sequence), [producer = std::move(producer)]() mutable {
        std::vector<E> list;
        if (auto element = producer()) list.push_back(std::move(*element));
        return list;
    });
}

}  // namespace nvk
