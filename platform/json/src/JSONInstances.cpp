// The one copy of nlohmann::json's value type, parser, serializer and
// containers that nvk/JSON.h declares.
#include "nvk/JSON.h"

template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
template class nlohmann::detail::parser<nlohmann::json, nvk::detail::JSONStringInput>;
template class nlohmann::detail::parser<nlohmann::json, nvk::detail::JSONCharInput>;
template class nlohmann::detail::lexer<nlohmann::json, nvk::detail::JSONStringInput>;
template class nlohmann::detail::lexer<nlohmann::json, nvk::detail::JSONCharInput>;
template class nlohmann::detail::iter_impl<const nlohmann::json>;
template class std::vector<nlohmann::json>;
template class std::map<std::string, nlohmann::json, nlohmann::json::default_object_comparator_t>;
