#pragma once
// The asynchronous-sequence concept that the stream operators compose.
//
// An asynchronous sequence is a value with makeAsyncIterator(); the
// iterator's next() gives something to `co_await` (an Async or an
// awaiter) whose result is std::optional<Element>: a value, or empty at
// the end. A failing sequence throws its error from the await. The
// runtime's AsyncStream and AsyncThrowingStream, AnyAsyncSequence,
// AsyncPrependSequence, AsyncSubject and the reactive values view all
// satisfy it.
//
// Making an iterator may be done from any thread; an iterator belongs to
// one consumer task at a time, and its next() calls must not overlap.

#include <concepts>
#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class A>
decltype(auto) awaiterOf(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
        return std::forward<A>(awaitable).operator co_await();
    } else {
        return std::forward<A>(awaitable);
    }
}

template <class A>
using AwaitResult = decltype(awaiterOf(std::declval<A>()).await_resume());

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class I>
concept AsyncIteratorProtocol = std::move_constructible<I> && requires(I& iterator) {
    iterator.next();
    requires detail::IsOptional<std::remove_cvref_t<detail::AwaitResult<decltype(iterator.next())>>>::value;
};

template <class S>
concept AsyncSequence = std::copy_constructible<S> && requires(const S& sequence) {
    { sequence.makeAsyncIterator() } -> AsyncIteratorProtocol;
};

template <AsyncSequence S>
using AsyncIteratorOf = decltype(std::declval<const S&>().makeAsyncIterator());

template <AsyncSequence S>
using AsyncSequenceElement =
    typename std::remove_cvref_t<detail::AwaitResult<decltype(std::declval<AsyncIteratorOf<S>&>().next())>>::value_type;

}  // namespace nvk
