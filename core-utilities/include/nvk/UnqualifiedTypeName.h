#pragma once
// The name of a type as debug texts and redacted descriptions print it: the
// one type-name helper of the system. Without namespaces, with the system's
// own spelling for the common value types (Int, Double, String, Date,
// Array<String>, Dictionary<String, Int>, Optional<Int>, Error). A type
// may declare its own with `static constexpr std::string_view
// typeDisplayName`. Any other type prints as its demangled C++ name with
// every namespace qualifier removed. Pure; safe from any thread.

#include "nvk/Error.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

namespace nvk {

namespace detail {
// Demangles a type_info name and strips every "ns::" qualifier.
std::string unqualifiedDemangledName(const std::type_info& type);
}  // namespace detail

template <class T>
struct TypeNameTraits {
    static std::string name() {
        if constexpr (requires { T::typeDisplayName; }) {
            return std::string(T::typeDisplayName);
        } else {
            return detail::unqualifiedDemangledName(typeid(T));
        }
    }
};

template <class T>
std::string unqualifiedTypeName() {
    return TypeNameTraits<std::remove_cvref_t<T>>::name();
}

#define NVK_FIXED_TYPE_NAME(Type, Text)                            \
    template <>                                                    \
    struct TypeNameTraits<Type> {                                  \
        static std::string name() { return Text; }                 \
    }

NVK_FIXED_TYPE_NAME(bool, "Bool");
NVK_FIXED_TYPE_NAME(char, "CChar");
NVK_FIXED_TYPE_NAME(std::int8_t, "Int8");
NVK_FIXED_TYPE_NAME(std::int16_t, "Int16");
NVK_FIXED_TYPE_NAME(std::int32_t, "Int32");
NVK_FIXED_TYPE_NAME(std::int64_t, "Int");
NVK_FIXED_TYPE_NAME(long long, "Int");
NVK_FIXED_TYPE_NAME(std::uint8_t, "UInt8");
NVK_FIXED_TYPE_NAME(std::uint16_t, "UInt16");
NVK_FIXED_TYPE_NAME(std::uint32_t, "UInt32");
NVK_FIXED_TYPE_NAME(std::uint64_t, "UInt");
NVK_FIXED_TYPE_NAME(unsigned long long, "UInt");
NVK_FIXED_TYPE_NAME(float, "Float");
NVK_FIXED_TYPE_NAME(double, "Double");
NVK_FIXED_TYPE_NAME(std::string, "String");
NVK_FIXED_TYPE_NAME(std::monostate, "()");
NVK_FIXED_TYPE_NAME(ErrorPtr, "Error");
NVK_FIXED_TYPE_NAME(Error, "Error");

#undef NVK_FIXED_TYPE_NAME

template <class T, class A>
struct TypeNameTraits<std::vector<T, A>> {
    static std::string name() { return "Array<" + unqualifiedTypeName<T>() + ">"; }
};

template <class Duration>
struct TypeNameTraits<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    static std::string name() { return "Date"; }
};

template <class T>
struct TypeNameTraits<std::optional<T>> {
    static std::string name() { return "Optional<" + unqualifiedTypeName<T>() + ">"; }
};

template <class K, class V, class C, class A>
struct TypeNameTraits<std::map<K, V, C, A>> {
    static std::string name() {
        return "Dictionary<" + unqualifiedTypeName<K>() + ", " + unqualifiedTypeName<V>() + ">";
    }
};

template <class K, class V, class H, class E, class A>
struct TypeNameTraits<std::unordered_map<K, V, H, E, A>> {
    static std::string name() {
        return "Dictionary<" + unqualifiedTypeName<K>() + ", " + unqualifiedTypeName<V>() + ">";
    }
};

}  // namespace nvk
