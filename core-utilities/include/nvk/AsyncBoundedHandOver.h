#pragma once
// The hand-over between the forwarding task of a stream operator
// (restreamed, compactMap, merge, flatMap) and the consumer of its output.
//
// BoundedHandOver<E, Throwing>::start(options, forward) starts the
// forwarding task at once (before anybody reads) and returns the output.
// The forwarding task sends elements through one Sender per source; a
// Sender lets at most `bound` of its elements wait unread and otherwise
// suspends its coroutine (no thread waits) until the consumer takes one.
// So a slow or absent consumer of a fast or endless source holds at most
// `bound` elements per sender, not the whole source.
//
// Executors: the forwarding task runs where `options` says (the shared
// pool by default). Senders are used only by the coroutine that made them;
// the output is consumed by one task at a time, as any stream.
// Termination: the output going away (every copy dropped, or its consuming
// task cancelled) cancels the forwarding task, and with it its child
// tasks; from then on every send returns false at once and discards its
// element. Cancelling the task that started the operator does not.
// The forwarding task ends the output with finish(); until then the
// output's consumer waits.

#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Error.h"
#include "nvk/Task.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

// How many elements restreamed and compactMap read ahead of their
// consumer. Enough that the forwarding task keeps reading while the
// consumer is busy for a moment with the last element (and wakes the
// forwarding task once per element taken rather than per element read
// when it keeps up), few enough that an endless source read for a consumer
// that never comes costs a fixed, small amount of memory.
inline constexpr std::size_t kForwardingReadAhead = 16;

namespace detail {

// A forwarding loop reads its source for as long as the source lasts, and
// a source already at hand (a list, a buffer) never makes it suspend: the
// loop yields to its executor every so many elements, so other jobs of that
// executor (the caller's actor for flatMap, the pool otherwise) still get
// their turn. The stack does not depend on it (Async.h).
struct AwaitPacing {
    static constexpr std::uint32_t kAwaitsBetweenYields = 256;
    std::uint32_t awaits = 0;
    bool due() noexcept { return ++awaits % kAwaitsBetweenYields == 0; }
};

// Signalled by the consumer once for each element of a sender it takes.
using TakenSignal = AsyncStream<std::monostate>;

// An element waiting for the consumer, with the signal its sender counts.
template <class E>
struct HandedOver {
    E element;
    TakenSignal::Continuation taken;
};

// The consumer side: each next() takes one handed-over element and tells
// its sender. Its pace is the consumer's: it waits whenever it has caught
// up with the senders.
template <class Pending>
struct Taking {
    Pending pending;
};

template <class E, class Pending>
Async<std::optional<E>> takeHandedOver(std::shared_ptr<Taking<Pending>> taking) {
    auto handed = co_await taking->pending.next();
    if (!handed) co_return std::nullopt;
    handed->taken.yield(std::monostate{});
    co_return std::move(handed->element);
}

template <class T, bool Throwing>
using StreamOf = std::conditional_t<Throwing, AsyncThrowingStream<T>, AsyncStream<T>>;

template <class E, bool Throwing>
class BoundedHandOver {
public:
    using Output = StreamOf<E, Throwing>;
    using Pending = StreamOf<HandedOver<E>, Throwing>;

    class Sender {
    public:
        Sender(typename Pending::Continuation pending, std::size_t bound)
            : pending_(std::move(pending)), bound_(bound) {}

        // Offers `element` to the consumer; when `bound` elements of this
        // sender are then unread, waits until the consumer takes one.
        // False once the output has gone (the element is discarded).
        Async<bool> send(E element) {
            if (gone_) co_return false;
            if (pending_.yield(HandedOver<E>{std::move(element), taken_.continuation}).isTerminated()) {
                gone_ = true;
                co_return false;
            }
            if (++unread_ < bound_) co_return true;
            // Signals for elements taken meanwhile are counted here, so at
            // most `bound` of them are ever buffered.
            // Awaited outside the condition: GCC 12 resumes a coroutine
            // awaiting a stream's next() inside an if condition at a bad
            // resume point.
            auto signal = co_await taken_.stream.next();
            if (!signal) {
                gone_ = true;  // cancelled: the output has gone
                co_return false;
            }
            --unread_;
            co_return true;
        }

    private:
        typename Pending::Continuation pending_;
        TakenSignal::MakeStreamResult taken_ = TakenSignal::makeStream();
        std::size_t bound_;
        std::size_t unread_ = 0;  // sent, minus take signals counted
        bool gone_ = false;
    };

    // Starts `forward(handOver)` (returning Async<void>) on a new task at
    // once and returns the output it feeds.
    template <class Forward>
    static Output start(TaskOptions options, Forward forward) {
        auto made = Pending::makeStream();
        Task<void> forwarding(std::move(options), [forward = std::move(forward),
                                                   handOver = BoundedHandOver(made.continuation)]() mutable {
            return forward(std::move(handOver));
        });
        made.continuation.setOnTermination([forwarding = std::move(forwarding)](StreamTermination) { forwarding.cancel(); });
        auto taking = std::make_shared<Taking<Pending>>(Taking<Pending>{std::move(made.stream)});
        return Output::unfolding([taking = std::move(taking)] { return takeHandedOver<E>(taking); });
    }

    Sender sender(std::size_t bound) const { return Sender(pending_, bound); }

    // Ends the output once the consumer has taken what is waiting.
    void finish() const { pending_.finish(); }
    void finish(ErrorPtr error) const
        requires Throwing
    {
        pending_.finish(std::move(error));
    }

private:
    explicit BoundedHandOver(typename Pending::Continuation pending) : pending_(std::move(pending)) {}
    typename Pending::Continuation pending_;
};

}  // namespace detail
}  // namespace nvk
