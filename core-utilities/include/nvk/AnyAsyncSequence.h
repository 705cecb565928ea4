#pragma once
// AnyAsyncSequence<Element, Failure>: an asynchronous sequence whose
// concrete type is hidden behind one stored callable, so that an interface
// can promise a sequence of Element without naming how it is produced.
// Failure is Never for a sequence that cannot fail, ErrorPtr (the default)
// for one that can fail with any error; it documents what next() may throw.
//
// - makeAsyncIterator() calls `createAsyncIterator`, which may be called from
//   any thread: every iterator starts a new pass over the wrapped sequence
//   (what a second pass yields is the wrapped sequence's business).
// - AnyAsyncIterator::next() awaits the wrapped iterator's next on the
//   caller's task and returns its element, end or error unchanged. Copies
//   of an iterator share (and advance) one wrapped iterator. Overlapping
//   next() calls on one iterator (or its copies) are misuse: the later
//   call is reported through reportConcurrencyMisuse and sees the end.
//
// No buffering and no threads of its own. Cost per next(): one coroutine
// frame plus the wrapped iterator's own next.

#include "nvk/AsyncSequence.h"
#include "nvk/Async.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Error.h"
#include "nvk/Never.h"
#include "nvk/TaskGroup.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class ElementT, class FailureT = ErrorPtr>
class AnyAsyncSequence {
public:
    using Element = ElementT;
    using Failure = FailureT;

    class AnyAsyncIterator {
    public:
        using NextClosure = std::function<Async<std::optional<Element>>()>;

        explicit AnyAsyncIterator(NextClosure nextClosure) : nextClosure_(std::move(nextClosure)) {}

        Async<std::optional<Element>> next() { return nextClosure_(); }

    private:
        NextClosure nextClosure_;
    };

    using CreateAsyncIterator = std::function<AnyAsyncIterator()>;

    explicit AnyAsyncSequence(CreateAsyncIterator createAsyncIterator)
        : createAsyncIterator_(std::move(createAsyncIterator)) {}

    // Wraps any asynchronous sequence of Element. Itself is excluded before
    // the concept is checked: checking AsyncSequence<AnyAsyncSequence> while
    // its copy constructor is being chosen depends on this very constraint,
    // which clang refuses.
    template <class S>
        requires(!std::is_same_v<std::decay_t<S>, AnyAsyncSequence>) && AsyncSequence<S> &&
                std::is_same_v<AsyncSequenceElement<S>, Element>
    explicit AnyAsyncSequence(S base)
        : createAsyncIterator_([base = std::make_shared<const S>(std::move(base))] {
              auto box = std::make_shared<Box<AsyncIteratorOf<S>>>(base->makeAsyncIterator());
              return AnyAsyncIterator([box] { return step(box); });
          }) {}

    // The results of a task group's children, in the order they finish. The
    // group belongs to its body: use this sequence only inside that body.
    explicit AnyAsyncSequence(TaskGroup<Element>& group)
        requires std::is_same_v<Failure, Never>
        : createAsyncIterator_([group = &group] { return AnyAsyncIterator([group] { return group->next(); }); }) {}

    AnyAsyncIterator makeAsyncIterator() const { return createAsyncIterator_(); }

private:
    template <class Iterator>
    struct Box {
        explicit Box(Iterator i) : iterator(std::move(i)) {}
        std::atomic<bool> busy{false};
        Iterator iterator;
    };

    template <class Iterator>
    static Async<std::optional<Element>> step(std::shared_ptr<Box<Iterator>> box) {
        if (box->busy.exchange(true, std::memory_order_acquire)) {
            reportConcurrencyMisuse("AnyAsyncIterator misuse: overlapping next() calls on one iterator; the later call sees the end");
            co_return std::nullopt;
        }
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag.store(false, std::memory_order_release); }
        } release{box->busy};
        co_return co_await box->iterator.next();
    }

    CreateAsyncIterator createAsyncIterator_;
};

// The original's AsyncSequence.eraseToAnyAsyncSequence(): failure type is any error.
template <AsyncSequence S>
AnyAsyncSequence<AsyncSequenceElement<S>, ErrorPtr> eraseToAnyAsyncSequence(S sequence) {
    return AnyAsyncSequence<AsyncSequenceElement<S>, ErrorPtr>(std::move(sequence));
}

}  // namespace nvk
