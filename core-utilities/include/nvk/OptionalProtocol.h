#pragma once
// How generic code treats any optional type. std::optional is the model;
// the concept is the platform's OptionalLike (which locked boxes use for
// initializeIfNeeded), so every conformer works with both.

#include "nvk/OptionalLike.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class T>
concept OptionalProtocol = OptionalLike<T>;

template <OptionalProtocol T>
using OptionalWrapped = typename T::value_type;

// The optional view of an optional-like value.
template <OptionalProtocol T>
std::optional<OptionalWrapped<T>> optionalValue(const T& optional) {
    if (!optional.has_value()) return std::nullopt;
    return *optional;
}

// The present value of an optional-like type.
template <OptionalProtocol T>
T makeOptional(OptionalWrapped<T> wrapped) {
    return T(std::move(wrapped));
}

// transform(wrapped) when present, absent otherwise; errors propagate.
template <OptionalProtocol T, class Transform>
auto map(const T& optional, Transform&& transform)
    -> std::optional<std::decay_t<std::invoke_result_t<Transform&, const OptionalWrapped<T>&>>> {
    if (!optional.has_value()) return std::nullopt;
    return std::invoke(transform, *optional);
}

// As map, with a transform that itself returns an optional.
template <OptionalProtocol T, class Transform>
    requires OptionalProtocol<std::decay_t<std::invoke_result_t<Transform&, const OptionalWrapped<T>&>>>
auto flatMap(const T& optional, Transform&& transform)
    -> std::decay_t<std::invoke_result_t<Transform&, const OptionalWrapped<T>&>> {
    if (!optional.has_value()) return {};
    return std::invoke(transform, *optional);
}

}  // namespace nvk
