#pragma once
// The optional-like view that locked boxes need for initializeIfNeeded:
// a type that default-constructs to "absent", can be made present from its
// wrapped value, and can be asked whether it holds one and for that value.
// std::optional is the model; any type shaped like it satisfies the concept.

#include <concepts>
#include <type_traits>
#include <utility>

namespace nvk {

template <class T>
concept OptionalLike =
    std::default_initializable<T> && std::copy_constructible<typename T::value_type> &&
    std::constructible_from<T, typename T::value_type> &&
    requires(const T& optional) {
        { optional.has_value() } -> std::convertible_to<bool>;
        { *optional } -> std::convertible_to<const typename T::value_type&>;
    };

}  // namespace nvk
