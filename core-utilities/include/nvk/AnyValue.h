#pragma once
// A value whose type is known only at run time (the original's `Any`).
// Unlike std::any it remembers, from the static type it was made from,
// whether that type has equality and whether it is an optional, so that
// areEqual and Dictionary compaction can ask at run time.

#include "nvk/OptionalLike.h"

#include <any>
#include <concepts>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace nvk {

class AnyValue;

namespace detail {
// Lists and maps of AnyValue (run-time trees) have no equality, though the
// standard containers declare operator== for any element type.
template <class T>
concept ContainerOfAnyValue =
    requires { typename T::value_type; } &&
    (std::same_as<typename T::value_type, AnyValue> ||
     requires { requires std::same_as<typename T::mapped_type, AnyValue>; });
}  // namespace detail

class AnyValue {
public:
    AnyValue() = default;

    // Any copyable value. (Copyability is asserted rather than constrained:
    // a constraint here would recurse through std::tuple's constructors.)
    template <class T>
        requires(!std::same_as<std::decay_t<T>, AnyValue>)
    AnyValue(T&& value) : value_(std::forward<T>(value)), ops_(&opsFor<std::decay_t<T>>) {
        static_assert(std::is_copy_constructible_v<std::decay_t<T>>, "AnyValue holds copyable values");
    }

    bool hasValue() const noexcept { return value_.has_value(); }
    const std::type_info& type() const noexcept { return value_.type(); }
    const std::any& any() const noexcept { return value_; }

    // The held value when it is exactly a T, else null.
    template <class T>
    const T* get() const noexcept {
        return std::any_cast<T>(&value_);
    }

    // Whether the held value's type has equality.
    bool hasEquality() const noexcept { return ops_ && ops_->equals; }
    // Whether the held value is an optional (of any wrapped type).
    bool isOptional() const noexcept { return ops_ && ops_->unwrap; }
    // For an optional: the wrapped value, or an empty AnyValue when absent.
    // For anything else: nullopt.
    std::optional<AnyValue> unwrapOptional() const {
        if (!isOptional()) return std::nullopt;
        return ops_->unwrap(value_);
    }

    // The equality of the first value's type; false when that type has
    // none or the second value is of another type. Optionals take part as a
    // dynamic cast sees them: a present optional stands for the value it
    // wraps (at any depth), and an absent one casts to nothing, so it is
    // never equal to anything.
    friend bool areEqual(const AnyValue& first, const AnyValue& second) {
        const AnyValue left = first.unwrappedFully();
        const AnyValue right = second.unwrappedFully();
        if (!left.hasEquality() || !right.hasValue() || left.type() != right.type()) return false;
        return left.ops_->equals(left.value_, right.value_);
    }

private:
    struct Ops {
        bool (*equals)(const std::any&, const std::any&);
        AnyValue (*unwrap)(const std::any&);
    };

    template <class T>
    static constexpr Ops opsFor{
        [] {
            if constexpr (std::equality_comparable<T> && !detail::ContainerOfAnyValue<T>) {
                return +[](const std::any& a, const std::any& b) {
                    return *std::any_cast<T>(&a) == *std::any_cast<T>(&b);
                };
            } else {
                return static_cast<bool (*)(const std::any&, const std::any&)>(nullptr);
            }
        }(),
        [] {
            if constexpr (OptionalLike<T>) {
                return +[](const std::any& a) {
                    const T& optional = *std::any_cast<T>(&a);
                    // The empty value is spelled dependently: clang checks a
                    // non-dependent AnyValue() here, inside the incomplete class.
                    using Boxed = decltype(AnyValue(*optional));
                    return optional.has_value() ? AnyValue(*optional) : Boxed();
                };
            } else {
                return static_cast<AnyValue (*)(const std::any&)>(nullptr);
            }
        }(),
    };

    // The value inside every level of optional, or an empty AnyValue when a
    // level is absent.
    AnyValue unwrappedFully() const {
        AnyValue current = *this;
        while (auto inner = current.unwrapOptional()) current = std::move(*inner);
        return current;
    }

    std::any value_;
    const Ops* ops_ = nullptr;
};

// Two values of any static types, boxed and compared as run-time values:
// equal only when both (optionals unwrapped) have the same type and that
// type's equality says so.
template <class A, class B>
    requires(!std::same_as<A, AnyValue> || !std::same_as<B, AnyValue>)
bool areEqual(const A& first, const B& second) {
    return areEqual(AnyValue(first), AnyValue(second));
}

}  // namespace nvk
