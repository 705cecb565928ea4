#pragma once
// The plain text form of a value, as string interpolation prints it:
// texts as themselves, Booleans as true/false, integers in decimal,
// floating-point numbers in their shortest round-trip form with ".0" for
// integral values, optionals as their value or "nil", errors as their
// description, sequences as "[a, b]" with texts quoted inside. A type with
// a description() member or a stream insertion operator uses it; anything
// else prints as its unqualified type name. Pure; safe from any thread.

#include "nvk/Error.h"
#include "nvk/UnqualifiedTypeName.h"

#include <concepts>
#include <memory>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace nvk {

namespace detail {
std::string describeDouble(double value);
std::string quoted(std::string_view text);
}  // namespace detail

template <class T>
std::string describing(const T& value);

// The form values take inside a described collection: texts quoted.
template <class T>
std::string debugDescribing(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return detail::quoted(std::string_view(value));
    } else {
        return describing(value);
    }
}

template <class T>
std::string describing(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::same_as<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::integral<T>) {
        return std::to_string(value);
    } else if constexpr (std::floating_point<T>) {
        return detail::describeDouble(static_cast<double>(value));
    } else if constexpr (std::same_as<T, std::monostate>) {
        return "()";
    } else if constexpr (std::derived_from<T, Error>) {
        return value.description();
    } else if constexpr (std::same_as<T, ErrorPtr>) {
        return value ? value->description() : "nil";
    } else if constexpr (requires { value.has_value(); *value; typename T::value_type; }) {
        return value.has_value() ? describing(*value) : "nil";
    } else if constexpr (requires { { value.description() } -> std::convertible_to<std::string>; }) {
        return value.description();
    } else if constexpr (requires(std::ostream& out) { out << value; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else if constexpr (std::ranges::input_range<const T>) {
        std::string text = "[";
        bool first = true;
        for (const auto& element : value) {
            if (!first) text += ", ";
            first = false;
            text += debugDescribing(element);
        }
        return text + "]";
    } else {
        return unqualifiedTypeName<T>();
    }
}

}  // namespace nvk
