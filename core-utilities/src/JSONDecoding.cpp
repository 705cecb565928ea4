#include "nvk/JSONDecoding.h"

namespace nvk::detail {

namespace {

std::string describeJSONKind(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "a Boolean";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::object: return "a dictionary";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "a number";
        case nlohmann::json::value_t::binary: return "data";
        case nlohmann::json::value_t::discarded: break;
    }
    return "nothing";
}

}  // namespace

void throwJSONTypeMismatch(const std::string& typeName, const nlohmann::json& found) {
    throw Error(std::string(kCocoaErrorDomain), kCoderReadCorruptError,
                "Expected to decode " + typeName + " but found " + describeJSONKind(found) + " instead.");
}

void throwJSONNumberDoesNotFit(const std::string& typeName, const nlohmann::json& found) {
    throw Error(std::string(kCocoaErrorDomain), kCoderReadCorruptError,
                "Parsed JSON number <" + found.dump() + "> does not fit in " + typeName + ".");
}

}  // namespace nvk::detail
