#pragma once
// StreamContinuations<Element>: a thread-safe registry of the producer
// handles of live asynchronous streams, one per subscriber, each filed
// under a Token. It makes subscriber streams, broadcasts to all of them,
// finishes all of them, and forgets a subscriber as soon as its stream
// terminates (consumer cancelled or gone, or stream finished).
//
// A reference type, made with make() and held by std::shared_ptr.
// Destroying it finishes every stream still registered, so subscribers
// learn that the producer is gone (they still get their buffered values).
//
// Locking: the lock guards only the table and is held only to copy,
// insert, remove or take entries; yields, finishes and termination
// callbacks run outside it. Consequences: a subscriber registering during
// a yield may or may not get that element; one removed during a yield may
// still be offered it (its stream ignores it). Elements yielded by one
// thread reach every subscriber in order.
//
// Cost: the table is copied on write (O(subscribers) per subscribe or
// removal), so yield takes one lock to share the current table and then
// copies the element once per subscriber.

#include "nvk/AsyncStream.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

template <class Element>
class StreamContinuations : public std::enable_shared_from_this<StreamContinuations<Element>> {
public:
    using Stream = AsyncStream<Element>;
    using Continuation = typename Stream::Continuation;

    // Identifies one subscriber; equal only to itself.
    class Token {};

    struct MadeStream {
        Stream stream;
        Continuation continuation;
        std::shared_ptr<Token> token;
    };

    static std::shared_ptr<StreamContinuations> make() {
        return std::shared_ptr<StreamContinuations>(new StreamContinuations());
    }

    ~StreamContinuations() { finish(); }
    StreamContinuations(const StreamContinuations&) = delete;
    StreamContinuations& operator=(const StreamContinuations&) = delete;

    // Registers a new subscriber stream with `policy`. The caller may keep
    // using the continuation (e.g. to yield a first element into it).
    MadeStream makeStream(StreamBufferingPolicy policy) {
        auto token = std::make_shared<Token>();
        auto made = Stream::makeStream(policy);
        setContinuation(made.continuation, token);
        // Installed after registration, so a stream that terminates at once
        // still removes its entry.
        made.continuation.setOnTermination(
            [registry = this->weak_from_this(), token](StreamTermination) {
                if (auto strong = registry.lock()) strong->setContinuation(std::nullopt, token);
            });
        return {std::move(made.stream), std::move(made.continuation), std::move(token)};
    }

    // Hands a copy of `element` to every registered subscriber.
    void yield(const Element& element) const {
        const auto table = snapshot();
        for (const auto& [token, continuation] : *table) continuation.yield(element);
    }

    // Finishes every registered subscriber stream.
    void finish() const {
        const auto table = snapshot();
        for (const auto& [token, continuation] : *table) continuation.finish();
    }

    // Stores `continuation` under `token`, or removes the token's entry when empty.
    void setContinuation(std::optional<Continuation> continuation, const std::shared_ptr<Token>& token) const {
        // The replaced table may hold a stream's last producer handle: it is
        // released after the lock, because that can run a termination callback.
        std::shared_ptr<const Table> released;
        continuations_.withLock([&](std::shared_ptr<const Table>& table) {
            auto next = std::make_shared<Table>(*table);
            if (continuation) {
                next->insert_or_assign(token, std::move(*continuation));
            } else if (next->erase(token) == 0) {
                return;
            }
            released = std::exchange(table, std::move(next));
        });
    }

    // The number of registered subscribers; for tests and diagnostics.
    std::size_t count() const {
        return snapshot()->size();
    }

private:
    using Table = std::unordered_map<std::shared_ptr<Token>, Continuation>;

    StreamContinuations() = default;

    // The table is copied on write, so a snapshot is one reference-count increment.
    std::shared_ptr<const Table> snapshot() const { return continuations_.value(); }

    OSAllocatedUnfairLock<std::shared_ptr<const Table>> continuations_{std::make_shared<const Table>()};
};

}  // namespace nvk
