/*
 * Hooks AnyEncodable into nlohmann::json conversion, which finds to_json by argument-dependent
 * lookup.
 */
#include "nvk/AnyEncodable.h"

#include "nvk/JSON.h"

namespace nvk {

void to_json(nlohmann::json& encoder, const AnyEncodable& value) {
    value.encode(encoder);
}

}  // namespace nvk
