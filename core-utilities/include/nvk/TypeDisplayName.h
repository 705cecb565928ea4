#pragma once
// The name of a type as the system prints it in redacted descriptions:
// without namespaces, with the original's names for text, numbers and
// Booleans ("String", "Int", "Double", "Bool"). A type may declare its own
// with `static constexpr std::string_view typeDisplayName`.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace nvk {

namespace detail {

template <class T>
constexpr std::string_view rawTypeName() {
    constexpr std::string_view pretty = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr auto start = pretty.find(marker) + marker.size();
    constexpr auto end = pretty.find_first_of(";]", start);
    return pretty.substr(start, end - start);
}

// Drops namespace and enclosing-class qualifiers outside template brackets.
std::string unqualifiedTypeName(std::string_view name);

}  // namespace detail

template <class T>
std::string typeDisplayName() {
    using U = std::remove_cvref_t<T>;
    if constexpr (requires { U::typeDisplayName; }) {
        return std::string(U::typeDisplayName);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        return "String";
    } else if constexpr (std::is_same_v<U, bool>) {
        return "Bool";
    } else if constexpr (std::is_same_v<U, double>) {
        return "Double";
    } else if constexpr (std::is_same_v<U, float>) {
        return "Float";
    } else if constexpr (std::is_integral_v<U>) {
        constexpr auto bits = sizeof(U) * 8;
        return std::string(std::is_signed_v<U> ? "Int" : "UInt") + (bits == 64 ? "" : std::to_string(bits));
    } else {
        return detail::unqualifiedTypeName(detail::rawTypeName<U>());
    }
}

}  // namespace nvk
