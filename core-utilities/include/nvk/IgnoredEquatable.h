#pragma once
// Wraps a value (typically a callback) so that the structure holding it
// keeps a usable equality: any two IgnoredEquatable values are equal.
// There is deliberately no hash.

#include <utility>

namespace nvk {

template <class T>
struct IgnoredEquatable {
    T wrappedValue;

    IgnoredEquatable() = default;
    IgnoredEquatable(T value) : wrappedValue(std::move(value)) {}

    friend bool operator==(const IgnoredEquatable&, const IgnoredEquatable&) noexcept { return true; }
};

}  // namespace nvk
