#pragma once
// Shared by the coding-utilities tests: a string enumeration and a one-field
// model that codes any wrapper under the key "v".

#include "nvk/Codable.h"
#include "nvk/CodingError.h"
#include "nvk/ResilientCodableEnum.h"

#include <optional>
#include <string>

namespace nvk::test_support {

enum class Colour { red, green };

template <class W>
struct Field {
    W v;
    static Field decode(Decoder& decoder) { return {decoder.container().decode<W>("v")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("v", v); }
};

// The kind of a decoding error, or the error's description for others.
std::string errorKind(const Error& error);

}  // namespace nvk::test_support

template <>
struct nvk::RawValueTraits<nvk::test_support::Colour> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "Colour";
    static std::optional<test_support::Colour> fromRawValue(const std::string& raw) {
        if (raw == "red") return test_support::Colour::red;
        if (raw == "green") return test_support::Colour::green;
        return std::nullopt;
    }
    static std::string rawValue(test_support::Colour colour) {
        return colour == test_support::Colour::red ? "red" : "green";
    }
};
