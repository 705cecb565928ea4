/*
 * Reads and writes BackendEnvironment and its nested Auth0 as the keyed object {"production":{}},
 * and lists their values. The decode and encode functions of both types go through the same two
 * helpers, so their JSON forms stay identical. The nlohmann hooks, to_json and from_json, hand
 * over to JSONEncoder and JSONDecoder, so a value takes the same coding path whichever interface
 * the caller uses.
 */
#include "nvk/BackendEnvironment.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace nvk {

namespace {

constexpr std::string_view kProductionKey = "production";

// The single-case enumeration form shared by BackendEnvironment and Auth0:
// exactly one recognised key, whose value is an object.
void decodeProductionObject(Decoder& decoder, std::string_view type) {
    // Opening a container throws when the value is not an object, here for the outer value and
    // below for the one under the key. The nested container is opened only for that check; its
    // contents are ignored.
    const auto container = decoder.container();
    const auto keys = container.allKeys();
    // Extra keys are tolerated: {"production":{},"extra":1} counts one match and decodes, while {}
    // and {"staging":{}} count zero and throw.
    if (std::count(keys.begin(), keys.end(), kProductionKey) != 1) {
        throw DecodingError::typeMismatch(
            std::string(type), {container.codingPath(), "Invalid number of keys found, expected one.", nullptr});
    }
    (void)container.nestedContainer(kProductionKey);
}

void encodeProductionObject(Encoder& encoder) { (void)encoder.container().nestedContainer(kProductionKey); }

// The getters below return spans over these arrays, whose static storage keeps the spans valid for
// the whole program.
constexpr std::array<BackendEnvironment, 1> kAll{BackendEnvironment::production};
constexpr std::array<BackendEnvironment::Kind, 1> kKinds{BackendEnvironment::Kind::production};
constexpr std::array<BackendEnvironment::Auth0, 1> kAuth0{BackendEnvironment::Auth0::production};

}  // namespace

std::string_view BackendEnvironment::displayName() const { return "Production"; }

std::span<const BackendEnvironment> BackendEnvironment::all() { return kAll; }
std::span<const BackendEnvironment::Kind> BackendEnvironment::kinds() { return kKinds; }
std::span<const BackendEnvironment::Auth0> BackendEnvironment::allAuth0() { return kAuth0; }

BackendEnvironment BackendEnvironment::decode(Decoder& decoder) {
    decodeProductionObject(decoder, "BackendEnvironment");
    return production;
}

void BackendEnvironment::encode(Encoder& encoder) const { encodeProductionObject(encoder); }

BackendEnvironment::Auth0 CodingTraits<BackendEnvironment::Auth0>::decode(Decoder& decoder) {
    decodeProductionObject(decoder, "Auth0");
    return BackendEnvironment::Auth0::production;
}

void CodingTraits<BackendEnvironment::Auth0>::encode(BackendEnvironment::Auth0, Encoder& encoder) {
    encodeProductionObject(encoder);
}

void to_json(nlohmann::json& json, const BackendEnvironment& environment) {
    json = JSONEncoder().encodeTree(environment);
}

void from_json(const nlohmann::json& json, BackendEnvironment& environment) {
    environment = JSONDecoder().decodeTree<BackendEnvironment>(json);
}

void to_json(nlohmann::json& json, const BackendEnvironment::Auth0& environment) {
    json = JSONEncoder().encodeTree(environment);
}

void from_json(const nlohmann::json& json, BackendEnvironment::Auth0& environment) {
    environment = JSONDecoder().decodeTree<BackendEnvironment::Auth0>(json);
}

}  // namespace nvk
