#pragma once
// Reference<Value>: an immutable, shared box pairing a value with a random
// identifier. Equality and hashing look at the identifier only (one 128-bit
// compare or hash, whatever the value), so a value produced anew always
// differs from the previous one even when the contents are equal, and Value
// needs neither equality nor hashing.
//
// Copies of a Reference share one heap box (the value is never copied by
// copying the Reference); the box is never mutated, so a Reference may be
// shared across threads whenever Value may. Every "change" makes a new
// Reference: map() keeps or renews the identifier, modified() renews it.
//
// Identity tokens are references of Reference<std::any>, used only for
// their identifier.

#include "nvk/RandomID.h"
#include "nvk/TextualDescription.h"
#include "nvk/UnqualifiedTypeName.h"

#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

template <class Value>
class Reference final {
public:
    using ValueType = Value;

    // A new random identifier.
    explicit Reference(Value value) : Reference(std::move(value), RandomID()) {}
    Reference(Value value, RandomID id)
        : box_(std::make_shared<const Box>(std::move(id), std::move(value))) {}

    // A new identity token holding the empty value.
    Reference() requires std::same_as<Value, std::any>
        : Reference(std::any(std::monostate{})) {}

    // A token holding other's value type-erased, with other's identifier.
    template <class Other>
        requires std::same_as<Value, std::any>
    static Reference erasing(Reference<Other> other) {
        return Reference(std::any(other.value()), other.id());
    }

    // Replaces the token in storage with a new one.
    static void renewToken(Reference& storage) requires std::same_as<Value, std::any>
    {
        storage = Reference();
    }

    const RandomID& id() const noexcept { return box_->id; }
    const Value& value() const noexcept { return box_->value; }

    // Member reading: reference->member reads value().member.
    const Value* operator->() const noexcept { return &box_->value; }
    const Value& operator*() const noexcept { return box_->value; }

    // A reference to transform(value()), with this identifier when
    // preservingID is true and a new one otherwise. Whatever transform
    // throws propagates and no reference is made.
    template <class Transform>
    auto map(bool preservingID, Transform&& transform) const
        -> Reference<std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>> {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>;
        Mapped mapped = std::invoke(std::forward<Transform>(transform), value());
        if (preservingID) return Reference<Mapped>(std::move(mapped), id());
        return Reference<Mapped>(std::move(mapped));
    }

    template <class Transform>
    auto map(Transform&& transform) const {
        return map(true, std::forward<Transform>(transform));
    }

    // A new reference (new identifier) holding a copy of the value changed
    // in place by body.
    template <class Body>
        requires std::invocable<Body, Value&>
    Reference modified(Body&& body) const {
        Value copy = value();
        std::invoke(std::forward<Body>(body), copy);
        return Reference(std::move(copy));
    }

    // A token with the empty value and this reference's identifier.
    Reference<std::any> identityToken() const {
        return Reference<std::any>(std::any(std::monostate{}), id());
    }

    // The plain text form of the value.
    std::string description() const { return describing(value()); }
    // Reference<Int>(5)
    std::string debugDescription() const {
        return "Reference<" + unqualifiedTypeName<Value>() + ">(" + description() + ")";
    }

    friend bool operator==(const Reference& a, const Reference& b) noexcept {
        return a.id() == b.id();
    }

private:
    struct Box {
        Box(RandomID boxID, Value boxValue) : id(std::move(boxID)), value(std::move(boxValue)) {}
        RandomID id;
        Value value;
    };
    std::shared_ptr<const Box> box_;
};

}  // namespace nvk

template <class Value>
struct std::hash<nvk::Reference<Value>> {
    std::size_t operator()(const nvk::Reference<Value>& reference) const noexcept {
        return std::hash<nvk::RandomID>{}(reference.id());
    }
};
