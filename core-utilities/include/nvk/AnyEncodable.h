#pragma once
// Erases the type of an encodable value so that values of different types
// can share one collection (an attribute dictionary, for one). Encoding an
// AnyEncodable writes exactly what the wrapped value writes by itself; no
// wrapper level is added, and errors of the value's own encoding pass
// through unchanged.
//
// Encodable means: nlohmann::json can be built from it (built-in types, or a
// to_json found by ADL). This header needs only json_fwd.hpp; a translation
// unit that constructs an AnyEncodable must include <nlohmann/json.hpp>.
// The closure owns a copy of the value and only reads it, so an
// AnyEncodable may be encoded from any thread.

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace nvk {

class AnyEncodable {
public:
    template <class E>
        requires(!std::same_as<std::remove_cvref_t<E>, AnyEncodable>)
    AnyEncodable(E value)  // NOLINT(google-explicit-constructor): erasure is the point
        // The parameter's type is deduced so that the body is checked only
        // where an AnyEncodable is made (json complete there), never where
        // this header meets json_fwd.hpp alone.
        : encode_([boxed = std::move(value)]<class Json>(Json& encoder) -> void {
              encoder = Json(boxed);
          }) {}

    // Writes the wrapped value to encoder; throws what its encoding throws.
    void encode(nlohmann::json& encoder) const { encode_(encoder); }

private:
    std::function<void(nlohmann::json&)> encode_;
};

void to_json(nlohmann::json& encoder, const AnyEncodable& value);

}  // namespace nvk
