#pragma once
// A colour and a unit point in coded form: the colour as "#RRGGBBAA"
// (always eight digits), the point as {"x": ..., "y": ...}.

#include <functional>

#include "nvk/Codable.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"

namespace nvk {

struct CodableColor {
    ui::Color color;

    // Always nine characters: sRGB components clamped to 0...1. EncodingError
    // "Unable to convert color to hex string" when the colour has no
    // readable components or one of them is NaN.
    void encode(Encoder& encoder) const;
    // DecodingError.dataCorrupted "Invalid color hex string" for text that
    // is no hex colour.
    static CodableColor decode(Decoder& decoder);
    friend bool operator==(const CodableColor&, const CodableColor&) = default;
};

struct CodableUnitPoint {
    ui::UnitPoint unitPoint;

    void encode(Encoder& encoder) const;
    static CodableUnitPoint decode(Decoder& decoder);
    friend bool operator==(const CodableUnitPoint&, const CodableUnitPoint&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::CodableUnitPoint> {
    std::size_t operator()(const nvk::CodableUnitPoint& p) const noexcept {
        return std::hash<double>()(p.unitPoint.x) * 31 + std::hash<double>()(p.unitPoint.y);
    }
};
