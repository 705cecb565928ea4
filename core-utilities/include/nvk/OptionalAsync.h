#pragma once
// Optional.orAsync: the optional's value, or the result of an asynchronous
// fallback when it is empty. The fallback (a callable returning
// Async<std::optional<T>> or Async<T>) is called only for an empty
// optional, in the awaiting task; its exception propagates unchanged.
//
//   auto token = co_await orAsync(cachedToken, fetchToken);
//
// GCC 12 destroys a lambda twice when it is written inside a co_await
// expression and captures something with a destructor: name such a
// fallback before the co_await, as above.

#include "nvk/Async.h"

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {
template <class T, class F>
Async<std::optional<T>> orAsyncOptional(std::optional<T> value, F fallback) {
    if (value) co_return value;
    co_return co_await std::invoke(fallback);
}
template <class T, class F>
Async<T> orAsyncPlain(std::optional<T> value, F fallback) {
    if (value) co_return std::move(*value);
    co_return co_await std::invoke(fallback);
}
}  // namespace detail

// Optional form: the fallback returns an optional, and so does the result.
template <class T, class F>
    requires std::same_as<std::invoke_result_t<std::decay_t<F>&>, Async<std::optional<T>>>
Async<std::optional<T>> orAsync(std::optional<T> value, F&& fallback) {
    return detail::orAsyncOptional<T>(std::move(value), std::decay_t<F>(std::forward<F>(fallback)));
}

// Plain form: the fallback returns a plain value, and so does the result.
template <class T, class F>
    requires std::same_as<std::invoke_result_t<std::decay_t<F>&>, Async<T>>
Async<T> orAsync(std::optional<T> value, F&& fallback) {
    return detail::orAsyncPlain<T>(std::move(value), std::decay_t<F>(std::forward<F>(fallback)));
}

}  // namespace nvk
