#pragma once
// A type-erased hashable identity that may be shared between threads.
// Build it only from values that are immutable or thread-safe: the erased
// value is shared, read-only, by every copy. Equality holds between values
// of the same dynamic type that compare equal; the hash is the value's.

#include "nvk/Hashing.h"

#include <concepts>
#include <memory>
#include <typeinfo>
#include <utility>

namespace nvk {

class AnyHashableAndSendable {
public:
    template <class T>
        requires(!std::same_as<std::decay_t<T>, AnyHashableAndSendable>) &&
                std::equality_comparable<std::decay_t<T>> && Hashable<std::decay_t<T>>
    explicit AnyHashableAndSendable(T&& value)
        : wrapped_(std::make_shared<const Model<std::decay_t<T>>>(std::forward<T>(value))) {}

    const std::type_info& type() const noexcept { return wrapped_->type(); }
    std::size_t hash() const noexcept { return wrapped_->hash(); }

    // The wrapped value when it is a T, else null.
    template <class T>
    const T* get() const noexcept {
        if (type() != typeid(T)) return nullptr;
        return &static_cast<const Model<T>&>(*wrapped_).value;
    }

    friend bool operator==(const AnyHashableAndSendable& a, const AnyHashableAndSendable& b) {
        return a.wrapped_.get() == b.wrapped_.get() || a.wrapped_->equals(*b.wrapped_);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual const std::type_info& type() const noexcept = 0;
        virtual std::size_t hash() const noexcept = 0;
        virtual bool equals(const Concept& other) const = 0;
    };
    template <class T>
    struct Model final : Concept {
        template <class U>
        explicit Model(U&& v) : value(std::forward<U>(v)) {}
        const std::type_info& type() const noexcept override { return typeid(T); }
        std::size_t hash() const noexcept override { return std::hash<T>{}(value); }
        bool equals(const Concept& other) const override {
            return other.type() == typeid(T) && static_cast<const Model&>(other).value == value;
        }
        T value;
    };
    std::shared_ptr<const Concept> wrapped_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AnyHashableAndSendable> {
    std::size_t operator()(const nvk::AnyHashableAndSendable& value) const noexcept { return value.hash(); }
};
