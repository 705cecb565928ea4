#pragma once
// Linear interpolation, its inverse, and the rubber-band clamp used by
// drag gestures that may run past their limits with growing resistance.
// All pure and constexpr; no clamping unless stated.

#include <algorithm>
#include <concepts>

#include "nvk/Geometry.h"

namespace nvk {

// A closed range lower...upper of a floating-point type.
template <std::floating_point T>
struct ClosedRange {
    T lower;
    T upper;
};

// lower + t * (upper - lower); t outside 0...1 extrapolates.
template <std::floating_point T>
constexpr T lerp(T t, ClosedRange<T> range) noexcept {
    return range.lower + t * (range.upper - range.lower);
}

template <std::floating_point T>
constexpr T lerp(T t, T from, T to) noexcept {
    return from + t * (to - from);
}

// (value - lower) / (upper - lower), or 0 for an empty span.
template <std::floating_point T>
constexpr T inverseLerp(T value, ClosedRange<T> range) noexcept {
    const T span = range.upper - range.lower;
    if (span == 0) return 0;
    return (value - range.lower) / span;
}

// Inside the range: value unchanged. Past a bound: the bound plus an offset
// that starts with slope `coefficient` and approaches, but never reaches,
// `dimension`. With a non-positive dimension or coefficient: a hard clamp.
constexpr CGFloat rubberBandClamp(CGFloat value, ClosedRange<CGFloat> range, CGFloat dimension,
                                  CGFloat coefficient) noexcept {
    if (range.lower <= value && value <= range.upper) return value;
    if (dimension <= 0 || coefficient <= 0) return std::min(std::max(value, range.lower), range.upper);
    const auto offset = [&](CGFloat overshoot) {
        return (1 - 1 / (overshoot * (coefficient / dimension) + 1)) * dimension;
    };
    if (value > range.upper) return range.upper + offset(value - range.upper);
    return range.lower - offset(range.lower - value);
}

}  // namespace nvk
