#pragma once
// The payload of requests and responses that carry nothing. Encodes as an
// empty JSON object; decodes from anything (null, arrays, objects with
// fields) without reading it. All values are equal and hash alike.

#include <cstddef>
#include <functional>

#include <nlohmann/json_fwd.hpp>

namespace nvk {

struct EmptyValue {
    friend bool operator==(const EmptyValue&, const EmptyValue&) noexcept { return true; }
};

void to_json(nlohmann::json& json, const EmptyValue& value);
void from_json(const nlohmann::json& json, EmptyValue& value);

}  // namespace nvk

template <>
struct std::hash<nvk::EmptyValue> {
    std::size_t operator()(const nvk::EmptyValue&) const noexcept { return 0; }
};
