#pragma once
// Enumeration case paths for the variant-backed enumerations: for one case,
// embedding a payload into the enumeration and extracting it from a value
// in that case (nullopt otherwise). AnyCasePath names the case a value is
// in; it compares equal to the typed path of the same case.

#include <cstddef>
#include <optional>
#include <string_view>

namespace nvk {

template <class Root, class Payload>
struct CasePath {
    std::size_t index;
    std::string_view name;
    Root (*embed)(Payload payload);
    std::optional<Payload> (*extract)(const Root& root);
};

struct AnyCasePath {
    std::size_t index;
    std::string_view name;

    friend bool operator==(const AnyCasePath& a, const AnyCasePath& b) { return a.index == b.index; }
    template <class Root, class Payload>
    friend bool operator==(const AnyCasePath& a, const CasePath<Root, Payload>& b) {
        return a.index == b.index;
    }
};

}  // namespace nvk
