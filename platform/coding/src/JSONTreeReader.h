#pragma once
// Reads JSON text into nlohmann's tree through JSONTreeBuilder with
// RapidJSON's reader, several times faster than nlohmann's lexer on the
// long strings API bodies carry. It declines (returns false, the tree
// unspecified) whatever it cannot read exactly as nlohmann's parser would:
// text that is no JSON, a leading byte order mark, a lone low-surrogate
// escape, a number outside the double range. The caller then parses with
// nlohmann, whose results and error messages stay the reference.
//
// The text holds no NUL byte (RapidJSON's stream ends at one).

#include "nvk/JSON.h"

#include <string_view>

namespace nvk::detail {

bool readJSONTree(std::string_view text, nlohmann::json& root);

}  // namespace nvk::detail
