#pragma once
// collect(sequence): drains a sequence into a list, in iteration order, on
// the caller's task. A failing sequence makes the await throw its error
// and the partial list is dropped.

#include "nvk/AsyncSequence.h"
#include "nvk/Async.h"

#include <utility>
#include <vector>

namespace nvk {

template <AsyncSequence S>
Async<std::vector<AsyncSequenceElement<S>>> collect(S sequence) {
    std::vector<AsyncSequenceElement<S>> elements;
    auto iterator = sequence.makeAsyncIterator();
    while (auto element = co_await iterator.next()) elements.push_back(std::move(*element));
    co_return elements;
}

}  // namespace nvk
