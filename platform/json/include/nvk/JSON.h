// nlohmann::json as this project uses it: include this header, never
// <nlohmann/json.hpp> itself.
//
// The value type, its parser (from a string or a character range), its
// serializer and its array and object containers are compiled once, in
// platform_json (src/JSONInstances.cpp); a unit that includes this header
// calls them instead of compiling its own copy. Under the sanitizers a
// unit that parsed and printed JSON spent up to two CPU seconds on that
// copy. Nothing else changes: the types, their behaviour and their
// thread-safety are nlohmann's.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace nvk::detail {
using JSONStringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using JSONCharInput = nlohmann::detail::iterator_input_adapter<const char*>;
using JSONObjectStorage = std::map<std::string, nlohmann::json, nlohmann::json::default_object_comparator_t>;
static_assert(std::is_same_v<JSONObjectStorage, nlohmann::json::object_t>);
static_assert(std::is_same_v<std::vector<nlohmann::json>, nlohmann::json::array_t>);
}  // namespace nvk::detail

extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::parser<nlohmann::json, nvk::detail::JSONStringInput>;
extern template class nlohmann::detail::parser<nlohmann::json, nvk::detail::JSONCharInput>;
extern template class nlohmann::detail::lexer<nlohmann::json, nvk::detail::JSONStringInput>;
extern template class nlohmann::detail::lexer<nlohmann::json, nvk::detail::JSONCharInput>;
extern template class nlohmann::detail::iter_impl<const nlohmann::json>;
extern template class std::vector<nlohmann::json>;
extern template class std::map<std::string, nlohmann::json, nlohmann::json::default_object_comparator_t>;
