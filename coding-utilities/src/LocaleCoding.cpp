/*
 * Builds a Locale from the string under "identifier" and writes its identifier back under the same
 * key.
 */
#include "nvk/ResilientDefaultValueDecodable.h"

namespace nvk {

Locale CodingTraits<Locale>::decode(Decoder& decoder) {
    return Locale(decoder.container().decode<std::string>("identifier"));
}

void CodingTraits<Locale>::encode(const Locale& value, Encoder& encoder) {
    encoder.container().encode("identifier", value.identifier());
}

}  // namespace nvk
