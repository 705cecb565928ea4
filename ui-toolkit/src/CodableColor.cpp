#include "nvk/CodableColor.h"

#include "nvk/CodingError.h"
#include "nvk/ColorUtilities.h"

namespace nvk {

void CodableColor::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    auto text = HexPlatformAgnosticColor::hexString(nsColor(color), false);
    if (!text)
        throw EncodingError::invalidValue(color, {container.codingPath(), "Unable to convert color to hex string", {}});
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
