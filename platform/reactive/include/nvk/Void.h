#pragma once
// The empty value: the output of publishers whose events carry nothing
// (will-change events, mapToVoid).

#include <cstddef>
#include <functional>

namespace nvk {

struct Void {
    friend constexpr bool operator==(Void, Void) noexcept { return true; }
};

}  // namespace nvk

template <>
struct std::hash<nvk::Void> {
    std::size_t operator()(nvk::Void) const noexcept { return 0; }
};
