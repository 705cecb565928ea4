#pragma once
// Dictionary.prettyJSONString(): a JSON object as indented text, one
// member per line with keys in lexicographic order. Throws
// InvalidJSONObjectError (domain "FoundationUtilities.InvalidJSONObjectError")
// when the value is not an object or holds a non-finite number. Pure.

#include "nvk/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace nvk {

std::string prettyJSONString(const nlohmann::json& dictionary);

}  // namespace nvk
