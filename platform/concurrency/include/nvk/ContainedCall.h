#pragma once
// Calls from C code into ours: GLib signal handlers, main-loop sources and
// the callbacks of C libraries. An exception must not unwind through the
// C frames that called us (they keep no C++ cleanup, and their state, a
// signal emission or a source's dispatch, would be left half done): the
// function pointers made here run the callable with its exceptions caught,
// report each one through reportConcurrencyMisuse (a programming error the
// program survives), and return a zero result (FALSE, nullptr) in its
// place, so the main loop goes on. Any thread; the report follows the
// misuse handler's contract.

#include <type_traits>
#include <utility>

namespace nvk {

// Reports the exception being handled (call from a catch block only).
void reportEscapedException() noexcept;

namespace detail {

template <class R>
R containedFailure() noexcept {
    reportEscapedException();
    if constexpr (!std::is_void_v<R>) return R{};
}

template <class L, class Signature>
struct ContainedLambda;

template <class L, class R, class... A>
struct ContainedLambda<L, R (L::*)(A...) const> {
    static R call(A... args) noexcept {
        try {
            return L{}(std::forward<A>(args)...);
        } catch (...) {
            return containedFailure<R>();
        }
    }
};

template <auto F, class Signature>
struct ContainedFunction;

template <auto F, class R, class... A>
struct ContainedFunction<F, R (*)(A...)> {
    static R call(A... args) noexcept {
        try {
            return F(std::forward<A>(args)...);
        } catch (...) {
            return containedFailure<R>();
        }
    }
};

}  // namespace detail

// A function pointer of a captureless lambda's signature that calls it
// with exceptions contained: G_CALLBACK(contained([](GtkWidget*, gpointer) {...})).
template <class L>
    requires std::is_empty_v<L> && std::is_default_constructible_v<L>
constexpr auto contained(L) noexcept {
    return &detail::ContainedLambda<L, decltype(&L::operator())>::call;
}

// The same for a function: G_CALLBACK(contained<&Watcher::changed>()).
template <auto F>
constexpr auto contained() noexcept {
    return &detail::ContainedFunction<F, decltype(F)>::call;
}

// Calls f with exceptions contained; a zero result in place of a throw.
template <class F>
auto callContained(F&& f) noexcept -> std::invoke_result_t<F> {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return detail::containedFailure<std::invoke_result_t<F>>();
    }
}

}  // namespace nvk
