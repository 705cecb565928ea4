/*
 * Throws the decoding errors for JSON of the wrong type and for numbers the target type cannot
 * hold; the mismatch message names the JSON type found.
 */
#include "nvk/JSONDecoding.h"

namespace nvk::detail {

void throwJSONTypeMismatch(const std::string& typeName, const nlohmann::json& found) {
    throw DecodingError::typeMismatch(
        typeName, {{}, DecodingError::typeMismatchDescription(typeName, found.type_name()), nullptr});
}

void throwJSONNumberDoesNotFit(const std::string& typeName, const nlohmann::json&) {
    throw DecodingError::dataCorrupted({{}, DecodingError::numberDoesNotFitDescription(typeName), nullptr});
}

}  // namespace nvk::detail
