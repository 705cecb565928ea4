#pragma once
// MutableReference<Value>: a box whose identifier is renewed by every
// completed write of its value, so a reader who kept an earlier id() can
// tell whether a write happened since. Equality and hashing look at the
// identifier only.
//
// One box is one identity: it cannot be copied; share it through a
// std::shared_ptr. It has no lock: whoever shares it across threads guards
// it (the recursive lock does).

#include "nvk/RandomID.h"
#include "nvk/TextualDescription.h"
#include "nvk/UnqualifiedTypeName.h"

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

template <class Value>
class MutableReference final {
public:
    using ValueType = Value;

    explicit MutableReference(Value value) : value_(std::move(value)) {}
    MutableReference(Value value, RandomID id) : id_(std::move(id)), value_(std::move(value)) {}
    MutableReference(const MutableReference&) = delete;
    MutableReference& operator=(const MutableReference&) = delete;

    const RandomID& id() const noexcept { return id_; }
    const Value& value() const noexcept { return value_; }
    const Value* operator->() const noexcept { return &value_; }

    // Stores the value first and renews the identifier second, so a new
    // identifier never goes with an old value.
    void setValue(Value value) {
        value_ = std::move(value);
        id_ = RandomID();
    }

    // Lets body change the value in place. The identifier is renewed when
    // body returns; when it throws, the identifier stays (the value keeps
    // whatever body already wrote) and the exception propagates.
    template <class Body>
        requires std::invocable<Body, Value&>
    decltype(auto) modifyValue(Body&& body) {
        if constexpr (std::is_void_v<std::invoke_result_t<Body, Value&>>) {
            std::invoke(std::forward<Body>(body), value_);
            id_ = RandomID();
        } else {
            decltype(auto) result = std::invoke(std::forward<Body>(body), value_);
            id_ = RandomID();
            return result;
        }
    }

    std::string description() const { return describing(value_); }
    // MutableReference<Int>(5)
    std::string debugDescription() const {
        return "MutableReference<" + unqualifiedTypeName<Value>() + ">(" + description() + ")";
    }

    friend bool operator==(const MutableReference& a, const MutableReference& b) noexcept {
        return a.id_ == b.id_;
    }

private:
    RandomID id_;
    Value value_;
};

}  // namespace nvk

template <class Value>
struct std::hash<nvk::MutableReference<Value>> {
    std::size_t operator()(const nvk::MutableReference<Value>& reference) const noexcept {
        return std::hash<nvk::RandomID>{}(reference.id());
    }
};
