#pragma once
// AsyncSubject<Element>: a multicast asynchronous sequence. Every iterator
// is a new subscriber with its own unbounded buffer; send() delivers to
// every current subscriber; finish() ends them all (after their buffered
// elements) and closes the subject for good. No replay: a subscriber gets
// only what is sent after it subscribed.
//
// A value type whose copies are the same subject. When the last copy goes
// away the subscribers' iterations end. Every operation may be called from
// any thread; nothing is locked while elements are handed to subscribers
// (see StreamContinuations.h for the ordering guarantees).
//
// Cost of send: one lock to read the registry, one to copy its table, and
// one stream yield (a lock, plus a wake-up when the consumer waits) per
// subscriber.

#include "nvk/AsyncStream.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/StreamContinuations.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace nvk {

template <class ElementT>
class AsyncSubject {
public:
    using Element = ElementT;
    using Iterator = typename AsyncStream<Element>::Iterator;

    AsyncSubject() : continuations_(StreamContinuations<Element>::make()) {}

    // Subscribes. On a finished subject the iteration ends at once.
    Iterator makeAsyncIterator() const {
        if (auto registry = continuations_.value()) {
            return registry->makeStream(StreamBufferingPolicy::unbounded()).stream.makeAsyncIterator();
        }
        auto ended = AsyncStream<Element>::makeStream();
        ended.continuation.finish();
        return ended.stream.makeAsyncIterator();
    }

    // Delivers to every current subscriber; does nothing once finished.
    void send(const Element& element) const {
        if (auto registry = continuations_.value()) registry->yield(element);
    }

    // Finishes every subscriber and closes the subject; later calls do nothing.
    void finish() const {
        if (auto registry = continuations_.exchange(nullptr)) registry->finish();
    }

    // The number of live subscribers (0 once finished); for tests and diagnostics.
    std::size_t subscriberCount() const {
        auto registry = continuations_.value();
        return registry ? registry->count() : 0;
    }

private:
    OSAllocatedUnfairLock<std::shared_ptr<StreamContinuations<Element>>> continuations_;
};

}  // namespace nvk
