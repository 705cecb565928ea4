/*
 * Wraps a value of any comparable, hashable type behind one non-template class, so ids of
 * different types can be compared and used as keys in hashed containers. The constructor moves or
 * copies the value into a heap box; copies of an id share that immutable box, and equality and
 * hashing go through its virtual methods.
 */
#pragma once
// An explicit view identity: any equality-comparable, hashable value
// (ForEach element ids, `id(...)`, conditional branches).

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace nvk::ui {

class ViewId {
public:
    template <class T>
        requires(!std::same_as<std::decay_t<T>, ViewId> && std::equality_comparable<std::decay_t<T>> &&
                 requires(const std::decay_t<T>& v) { std::hash<std::decay_t<T>>{}(v); })
    ViewId(T&& value)  // NOLINT: implicit by design
        : box_(std::make_shared<Box<std::decay_t<T>>>(std::forward<T>(value))) {}
    // Stores the characters of a literal rather than its address, so ViewId("a") equals
    // ViewId(std::string("a")).
    ViewId(const char* s) : ViewId(std::string(s)) {}

    bool operator==(const ViewId& o) const { return box_->equals(*o.box_); }
    std::size_t hash() const { return box_->hash(); }

private:
    struct BoxBase {
        virtual ~BoxBase() = default;
        virtual const void* type() const = 0;
        virtual bool equals(const BoxBase&) const = 0;
        virtual std::size_t hash() const = 0;
    };
    template <class T>
    struct Box final : BoxBase {
        static inline const char tag = 0;
        explicit Box(T v) : value(std::move(v)) {}
        const void* type() const override { return &tag; }
        bool equals(const BoxBase& o) const override {
            // Each Box<T> has its own tag address, so the type check must come before the cast.
            // ViewId(1) and ViewId(1L) are unequal.
            return o.type() == &tag && static_cast<const Box&>(o).value == value;
        }
        std::size_t hash() const override { return std::hash<T>{}(value); }
        T value;
    };
    std::shared_ptr<const BoxBase> box_;
};

}  // namespace nvk::ui

template <>
struct std::hash<nvk::ui::ViewId> {
    std::size_t operator()(const nvk::ui::ViewId& id) const { return id.hash(); }
};
