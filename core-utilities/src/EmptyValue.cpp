/*
 * Writes an empty JSON object, and accepts any JSON when reading.
 */
#include "nvk/EmptyValue.h"

#include "nvk/JSON.h"

namespace nvk {

void to_json(nlohmann::json& json, const EmptyValue&) { json = nlohmann::json::object(); }

void from_json(const nlohmann::json&, EmptyValue&) {}

}  // namespace nvk
