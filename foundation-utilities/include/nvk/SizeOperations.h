#pragma once
// Arithmetic on a two-dimensional size. Pure.

#include "nvk/Geometry.h"

#include <optional>

namespace nvk {

using CGSize = HashableSize;

constexpr CGSize squareSize(CGFloat side) { return {side, side}; }
constexpr CGFloat area(const CGSize& size) { return size.width * size.height; }
// width ÷ height; none when the height is zero (either sign).
constexpr std::optional<CGFloat> aspectRatio(const CGSize& size) {
    if (size.height == 0) return std::nullopt;
    return size.width / size.height;
}

}  // namespace nvk
