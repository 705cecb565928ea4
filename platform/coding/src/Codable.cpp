/*
 * Connects the basic value types to the coders. For the scalar types, std::string and Data, a call
 * opens the single-value container of the decoder or encoder it is given and forwards to the
 * container's method for that type. Scalars and strings also have a tryDecode, which hands the
 * caller's error slot on to the container. An nlohmann tree skips the container and goes through
 * the coder itself. Nothing is kept between calls.
 */
#include "CodingInternals.h"

namespace nvk {

bool CodingTraits<bool>::decode(Decoder& decoder) { return decoder.singleValueContainer().decodeBool(); }
std::optional<bool> CodingTraits<bool>::tryDecode(Decoder& decoder, std::optional<DecodingError>& error) {
    return decoder.singleValueContainer().tryDecodeBool(error);
}
void CodingTraits<bool>::encode(bool value, Encoder& encoder) { encoder.singleValueContainer().encodeBool(value); }

double CodingTraits<double>::decode(Decoder& decoder) { return decoder.singleValueContainer().decodeDouble(); }
std::optional<double> CodingTraits<double>::tryDecode(Decoder& decoder, std::optional<DecodingError>& error) {
    return decoder.singleValueContainer().tryDecodeDouble(error);
}
void CodingTraits<double>::encode(double value, Encoder& encoder) { encoder.singleValueContainer().encodeDouble(value); }

float CodingTraits<float>::decode(Decoder& decoder) { return decoder.singleValueContainer().decodeFloat(); }
std::optional<float> CodingTraits<float>::tryDecode(Decoder& decoder, std::optional<DecodingError>& error) {
    return decoder.singleValueContainer().tryDecodeFloat(error);
}
// The float widens to double on the way in. That is exact, so the container receives the float's
// own value: 0.1f arrives as about 0.10000000149, not as the double 0.1.
void CodingTraits<float>::encode(float value, Encoder& encoder) { encoder.singleValueContainer().encodeDouble(value); }

std::string CodingTraits<std::string>::decode(Decoder& decoder) {
    return decoder.singleValueContainer().decodeString();
}
std::optional<std::string> CodingTraits<std::string>::tryDecode(Decoder& decoder,
                                                                std::optional<DecodingError>& error) {
    return decoder.singleValueContainer().tryDecodeString(error);
}
void CodingTraits<std::string>::encode(const std::string& value, Encoder& encoder) {
    encoder.singleValueContainer().encodeString(value);
}

Data CodingTraits<Data>::decode(Decoder& decoder) { return decoder.singleValueContainer().decodeData(); }
void CodingTraits<Data>::encode(const Data& value, Encoder& encoder) {
    encoder.singleValueContainer().encodeData(value);
}

// Takes the decoder's current node as a tree, with no container and no conversion to a C++ type in
// this function.
nlohmann::json CodingTraits<nlohmann::json>::decode(Decoder& decoder) { return decoder.json(); }
void CodingTraits<nlohmann::json>::encode(const nlohmann::json& value, Encoder& encoder) { encoder.encodeJSON(value); }

}  // namespace nvk
