#pragma once
// Combine-latest over asynchronous sequences.
//
// AsyncCombineLatestSequence<S...>: tuples of the latest element of each
// base. Nothing is produced until every base has produced at least once;
// after that each new base element gives a new tuple (elements that arrive
// while the consumer is away are combined into one tuple, none is lost
// from the tuples' latest values). It ends when a base ends without ever
// having produced, or when every base has ended; it fails with the first
// base error (the others are then cancelled).
//
// Each iterator drives its bases with one task per base, started at its
// first next(); a base that has produced waits until the consumer has
// taken a tuple containing that element before it is asked for the next
// one (one element of look-ahead per base, no buffering beyond that).
// Dropping the iterator, or cancelling the consumer's task while it waits,
// cancels the driver tasks. Bases must be safe to iterate on another
// thread.
//
// combineLatest(a, b, c, d): the composition combineLatest(a, b,
// combineLatest(c, d)) flattened to (a, b, c, d), as a non-failing stream
// that pulls one tuple per request of its consumer; a base error ends it
// without failure.

#include "nvk/AsyncSequence.h"
#include "nvk/AsyncStream.h"
#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/Task.h"

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace nvk {

template <AsyncSequence... S>
    requires(sizeof...(S) >= 2)
class AsyncCombineLatestSequence {
    struct State;
    struct Owner;

public:
    using Element = std::tuple<AsyncSequenceElement<S>...>;
    static constexpr std::size_t kCount = sizeof...(S);

    explicit AsyncCombineLatestSequence(S... bases) : bases_(std::make_shared<const std::tuple<S...>>(std::move(bases)...)) {}

    class Iterator {
    public:
        Async<std::optional<Element>> next() { return nextElement(state_, owner_); }

    private:
        friend class AsyncCombineLatestSequence;
        explicit Iterator(std::shared_ptr<const std::tuple<S...>> bases)
            : state_(std::make_shared<State>(std::move(bases))), owner_(std::make_shared<Owner>(state_)) {}
        // Iterator copies share one iteration; the last one to go cancels the drivers.
        std::shared_ptr<State> state_;
        std::shared_ptr<Owner> owner_;
    };

    Iterator makeAsyncIterator() const { return Iterator(bases_); }

private:
    using Signal = AsyncStream<bool>;

    struct State {
        explicit State(std::shared_ptr<const std::tuple<S...>> b) : bases(std::move(b)) {
            auto made = Signal::makeStream();
            events = std::move(made.stream);
            eventsInput.emplace(std::move(made.continuation));
        }

        std::shared_ptr<const std::tuple<S...>> bases;
        std::mutex mutex;
        std::tuple<std::optional<AsyncSequenceElement<S>>...> latest;
        std::array<bool, kCount> pending{};
        std::array<bool, kCount> finished{};
        ErrorPtr failure;
        bool started = false;
        bool done = false;
        // Driver -> consumer: "something changed". Consumer -> driver i: "taken, go on".
        std::optional<Signal> events;
        std::optional<typename Signal::Continuation> eventsInput;
        std::array<std::optional<typename Signal::Continuation>, kCount> demand;
        std::vector<Task<void>> drivers;

        void cancelDrivers() {
            std::vector<Task<void>> taken;
            {
                std::lock_guard lock(mutex);
                taken.swap(drivers);
                done = true;
            }
            for (auto& driver : taken) driver.cancel();
        }
    };

    // Owned by the iterator (and its copies) only: its end cancels the drivers.
    struct Owner {
        explicit Owner(std::shared_ptr<State> s) : state(std::move(s)) {}
        ~Owner() { state->cancelDrivers(); }
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        std::shared_ptr<State> state;
    };

    template <std::size_t I>
    static Async<void> drive(std::shared_ptr<State> state, Signal demand) {
        auto iterator = std::get<I>(*state->bases).makeAsyncIterator();
        try {
            for (;;) {
                auto element = co_await iterator.next();
                {
                    std::lock_guard lock(state->mutex);
                    if (element) {
                        std::get<I>(state->latest) = std::move(*element);
                        state->pending[I] = true;
                    } else {
                        state->finished[I] = true;
                    }
                }
                state->eventsInput->yield(true);
                if (!element) co_return;
                if (!co_await demand.next()) co_return;
            }
        } catch (...) {
            {
                std::lock_guard lock(state->mutex);
                if (!state->failure) state->failure = toError(std::current_exception());
            }
            state->eventsInput->yield(true);
        }
    }

    template <std::size_t... I>
    static void start(const std::shared_ptr<State>& state, std::index_sequence<I...>) {
        std::vector<Task<void>> drivers;
        (
            [&] {
                auto made = Signal::makeStream();
                state->demand[I].emplace(made.continuation);
                drivers.emplace_back([state, stream = std::move(made.stream)]() mutable {
                    return drive<I>(state, std::move(stream));
                });
            }(),
            ...);
        bool cancelNow = false;
        {
            std::lock_guard lock(state->mutex);
            cancelNow = state->done;
            if (!cancelNow) state->drivers = drivers;
        }
        if (cancelNow) {
            for (auto& driver : drivers) driver.cancel();
        }
    }

    template <std::size_t... I>
    static Element takeLatest(State& state, std::index_sequence<I...>) {
        return Element(*std::get<I>(state.latest)...);
    }
    template <std::size_t... I>
    static bool allHaveValues(const State& state, std::index_sequence<I...>) {
        return (std::get<I>(state.latest).has_value() && ...);
    }
    template <std::size_t... I>
    static bool someFinishedEmpty(const State& state, std::index_sequence<I...>) {
        return ((state.finished[I] && !std::get<I>(state.latest).has_value()) || ...);
    }

    // `owner` keeps the drivers alive while this call runs.
    static Async<std::optional<Element>> nextElement(std::shared_ptr<State> state, [[maybe_unused]] std::shared_ptr<Owner> owner) {
        constexpr auto indices = std::make_index_sequence<kCount>{};
        bool startNow = false;
        {
            std::lock_guard lock(state->mutex);
            startNow = !state->started && !state->done;
            state->started = true;
        }
        if (startNow) start(state, indices);
        for (;;) {
            std::optional<Element> out;
            std::array<bool, kCount> release{};
            ErrorPtr failure;
            bool end = false;
            {
                std::lock_guard lock(state->mutex);
                bool anyPending = false;
                for (bool p : state->pending) anyPending = anyPending || p;
                bool allFinished = true;
                for (bool f : state->finished) allFinished = allFinished && f;
                if (state->done) {
                    end = true;
                } else if (state->failure) {
                    failure = state->failure;
                } else if (anyPending && allHaveValues(*state, indices)) {
                    out.emplace(takeLatest(*state, indices));
                    release = state->pending;
                    state->pending.fill(false);
                } else if (someFinishedEmpty(*state, indices) || (allFinished && !anyPending)) {
                    end = true;
                }
            }
            if (out) {
                for (std::size_t i = 0; i < kCount; ++i) {
                    if (release[i]) state->demand[i]->yield(true);
                }
                co_return out;
            }
            if (failure) {
                state->cancelDrivers();
                failure->raise();
            }
            if (end) {
                state->cancelDrivers();
                co_return std::nullopt;
            }
            // Ends early when the consumer's task is cancelled.
            if (!co_await state->events->next()) {
                state->cancelDrivers();
                co_return std::nullopt;
            }
        }
    }

    std::shared_ptr<const std::tuple<S...>> bases_;
};

template <AsyncSequence... S>
AsyncCombineLatestSequence<S...> combineLatest(S... bases) {
    return AsyncCombineLatestSequence<S...>(std::move(bases)...);
}

namespace detail {

template <class Iterator, class Flat>
Async<std::optional<Flat>> pullFlattened(std::shared_ptr<Iterator> iterator) {
    try {
        auto combined = co_await iterator->next();
        if (!combined) co_return std::nullopt;
        auto& [x, y, pair] = *combined;
        co_return Flat(std::move(x), std::move(y), std::move(std::get<0>(pair)), std::move(std::get<1>(pair)));
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace detail

template <AsyncSequence A, AsyncSequence B, AsyncSequence C, AsyncSequence D>
AsyncStream<std::tuple<AsyncSequenceElement<A>, AsyncSequenceElement<B>, AsyncSequenceElement<C>, AsyncSequenceElement<D>>>
combineLatest(A a, B b, C c, D d) {
    using Flat = std::tuple<AsyncSequenceElement<A>, AsyncSequenceElement<B>, AsyncSequenceElement<C>, AsyncSequenceElement<D>>;
    auto combined = combineLatest(std::move(a), std::move(b), combineLatest(std::move(c), std::move(d)));
    using Iterator = AsyncIteratorOf<decltype(combined)>;
    auto iterator = std::make_shared<Iterator>(combined.makeAsyncIterator());
    return AsyncStream<Flat>::unfolding([iterator] { return detail::pullFlattened<Iterator, Flat>(iterator); });
}

}  // namespace nvk
