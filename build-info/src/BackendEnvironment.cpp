#include "nvk/BackendEnvironment.h"

#include "nvk/Error.h"

#include <nlohmann/json.hpp>

#include <string>

namespace nvk {

namespace {

// NSCoderReadCorruptError: what every decoding failure bridges to.
constexpr std::int64_t kDecodingErrorCode = 4864;
constexpr std::string_view kProductionKey = "production";

std::string_view jsonKindDescription(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::null: return "a null value";
        case nlohmann::json::value_t::boolean: return "a boolean value";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

[[noreturn]] void throwTypeMismatch(const nlohmann::json& json) {
    throw Error(std::string(kCocoaErrorDomain), kDecodingErrorCode,
                "Expected to decode Dictionary<String, Any> but found " + std::string(jsonKindDescription(json)) +
                    " instead.");
}

// The single-case enumeration form shared by BackendEnvironment and Auth0.
void decodeProductionObject(const nlohmann::json& json) {
    if (!json.is_object()) throwTypeMismatch(json);
    const std::size_t recognised = json.count(kProductionKey);
    if (recognised != 1) {
        throw Error(std::string(kCocoaErrorDomain), kDecodingErrorCode,
                    "Invalid number of keys found, expected one.");
    }
    const auto& payload = json.at(kProductionKey);
    if (!payload.is_object()) throwTypeMismatch(payload);
}

nlohmann::json encodeProductionObject() {
    return nlohmann::json::object({{kProductionKey, nlohmann::json::object()}});
}

constexpr std::array<BackendEnvironment, 1> kAll{BackendEnvironment::production};
constexpr std::array<BackendEnvironment::Kind, 1> kKinds{BackendEnvironment::Kind::production};
constexpr std::array<BackendEnvironment::Auth0, 1> kAuth0{BackendEnvironment::Auth0::production};

}  // namespace

std::string_view BackendEnvironment::displayName() const { return "Production"; }

std::span<const BackendEnvironment> BackendEnvironment::all() { return kAll; }
std::span<const BackendEnvironment::Kind> BackendEnvironment::kinds() { return kKinds; }
std::span<const BackendEnvironment::Auth0> BackendEnvironment::allAuth0() { return kAuth0; }

void to_json(nlohmann::json& json, const BackendEnvironment&) { json = encodeProductionObject(); }

void from_json(const nlohmann::json& json, BackendEnvironment& environment) {
    decodeProductionObject(json);
    environment = BackendEnvironment::production;
}

void to_json(nlohmann::json& json, const BackendEnvironment::Auth0&) { json = encodeProductionObject(); }

void from_json(const nlohmann::json& json, BackendEnvironment::Auth0& environment) {
    decodeProductionObject(json);
    environment = BackendEnvironment::Auth0::production;
}

}  // namespace nvk
