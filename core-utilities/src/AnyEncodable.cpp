#include "nvk/AnyEncodable.h"

#include <nlohmann/json.hpp>

namespace nvk {

void to_json(nlohmann::json& encoder, const AnyEncodable& value) {
    value.encode(encoder);
}

}  // namespace nvk
