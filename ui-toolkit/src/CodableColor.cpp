/*
 * Encodes a color as one hex string and a unit point as keyed x and y numbers, and decodes both. A
 * color with no sRGB form or hex text is refused with an encoding error, and unreadable text with
 * a decoding error, so neither turns silently into another color.
 */
#include "nvk/CodableColor.h"

#include "nvk/CodingError.h"
#include "nvk/ColorUtilities.h"
#include "nvk/HexPlatformAgnosticColor.h"

#include <algorithm>
#include <cmath>

namespace nvk {

void CodableColor::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    auto refuse = [&] {
        return EncodingError::invalidValue(color, {container.codingPath(), "Unable to convert color to hex string", {}});
    };
    const auto components = sRGBAComponents(nsColor(color));
    if (!components) throw refuse();
    // Two digits a component: out-of-range components are clamped, and NaN
    // has no byte at all.
    double channels[] = {components->red, components->green, components->blue, components->alpha};
    for (double& channel : channels) {
        // NaN has to be caught before the clamp, which would let it through. Other values are
        // limited: 1.2 becomes 1 and -0.1 becomes 0.
        if (std::isnan(channel)) throw refuse();
        channel = std::clamp(channel, 0.0, 1.0);
    }
    // Passing false keeps the alpha digits even for an opaque color.
    const auto text =
        HexPlatformAgnosticColor::hexString(NSColor::sRGB(channels[0], channels[1], channels[2], channels[3]), false);
    if (!text) throw refuse();
    container.encodeString(*text);
}

CodableColor CodableColor::decode(Decoder& decoder) {
    auto container = decoder.singleValueContainer();
    auto color = colorFromHexString(container.decodeString());
    if (!color) throw DecodingError::dataCorrupted({container.codingPath(), "Invalid color hex string", {}});
    return {*color};
}

void CodableUnitPoint::encode(Encoder& encoder) const {
    auto container = encoder.container();
    // These keys are the stored format; decode reads the same two.
    container.encode("x", unitPoint.x);
    container.encode("y", unitPoint.y);
}

CodableUnitPoint CodableUnitPoint::decode(Decoder& decoder) {
    auto container = decoder.container();
    double x = container.decode<double>("x");
    double y = container.decode<double>("y");
    return {{x, y}};
}

}  // namespace nvk
