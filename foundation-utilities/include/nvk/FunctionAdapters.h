#pragma once
// Adapters between functions of zero and one parameter. Each keeps its
// own copy of the function (and of the bound value) for as long as the
// returned function lives.

#include <functional>
#include <utility>

namespace nvk {

// A one-parameter function that ignores its argument and returns what f
// returns.
template <class Argument, class F>
auto ignoringArgument(F f) {
    return std::function<std::invoke_result_t<F&>(Argument)>(
        [f = std::move(f)](Argument) mutable { return f(); });
}

// A function without parameters that calls f with its own copy of value.
template <class Value, class F>
auto bindingArgument(Value value, F f) {
    return std::function<std::invoke_result_t<F&, Value&>()>(
        [value = std::move(value), f = std::move(f)]() mutable { return f(value); });
}

}  // namespace nvk
