#pragma once
// Clamping of any ordered value and rounding to a multiple of a step.
// Pure and constexpr.

#include <cmath>
#include <concepts>
#include <utility>

namespace nvk {

// max(value, lower), then min(that, upper): when lower exceeds upper the
// result is upper.
template <std::totally_ordered T>
constexpr T clamped(const T& value, const T& lower, const T& upper) {
    const T& raised = value < lower ? lower : value;
    return upper < raised ? upper : raised;
}

// A closed range's two ends.
template <std::totally_ordered T>
constexpr T clamped(const T& value, const std::pair<T, T>& closedRange) {
    return clamped(value, closedRange.first, closedRange.second);
}

template <std::totally_ordered T>
constexpr T clampedMin(const T& value, const T& lower) {
    return value < lower ? lower : value;
}

template <std::totally_ordered T>
constexpr T clampedMax(const T& value, const T& upper) {
    return upper < value ? upper : value;
}

template <std::totally_ordered T>
constexpr void clamp(T& value, const T& lower, const T& upper) {
    value = clamped(value, lower, upper);
}

// The multiple of step nearest to value, halves away from zero; value
// itself when step is not positive.
template <std::floating_point T>
T roundedToMultipleOf(T value, T step) {
    if (!(step > 0)) return value;
    return std::round(value / step) * step;
}

}  // namespace nvk
