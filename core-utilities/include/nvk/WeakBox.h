#pragma once
// WeakBox<Value>: holds an object weakly; value() reads null once the
// object is gone or after null was written. Reads and writes are atomic
// (a short lock around the weak pointer), so a box may be shared between
// threads.
//
// Equality (when Value has it): two empty boxes are equal, an empty and a
// full box are not, two full boxes compare their objects with Value's own
// equality; both objects are kept alive for the comparison. Hashing (when
// Value is hashable) hashes the optional object, so empty boxes hash alike.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace nvk {

template <class Value>
class WeakBox {
public:
    WeakBox() = default;
    explicit WeakBox(const std::shared_ptr<Value>& object) : object_(object) {}
    WeakBox(const WeakBox& other) : object_(other.weak()) {}
    WeakBox& operator=(const WeakBox& other) {
        if (this != &other) setValue(other.value());
        return *this;
    }

    std::shared_ptr<Value> value() const {
        std::lock_guard guard(mutex_);
        return object_.lock();
    }
    void setValue(const std::shared_ptr<Value>& object) {
        std::weak_ptr<Value> replaced;
        std::lock_guard guard(mutex_);
        replaced = std::exchange(object_, object);
    }

    friend bool operator==(const WeakBox& a, const WeakBox& b) requires std::equality_comparable<Value>
    {
        const auto first = a.value();
        const auto second = b.value();
        if (!first || !second) return !first && !second;
        return *first == *second;
    }

private:
    std::weak_ptr<Value> weak() const {
        std::lock_guard guard(mutex_);
        return object_;
    }

    mutable std::mutex mutex_;
    std::weak_ptr<Value> object_;
};

}  // namespace nvk

template <class Value>
    requires requires(const Value& v) { std::hash<Value>{}(v); }
struct std::hash<nvk::WeakBox<Value>> {
    std::size_t operator()(const nvk::WeakBox<Value>& box) const {
        const auto object = box.value();
        if (!object) return 0x5bd1e995;
        return std::hash<Value>{}(*object);
    }
};
