#pragma once
// The opt-in base for objects that carry attached data and deallocation
// callbacks (C++ has no associated objects on arbitrary objects, so the
// types that need them derive from this class).
//
// Associated objects: a small table from key addresses to values, read and
// written atomically (a read concurrent with a write sees the old or the new
// value). The table is owned by the object and released when the object is
// destroyed; released values are destroyed outside the table's lock.
//
// onDeinit(object, callback): the callback runs exactly once, when the
// object is destroyed, on the thread that releases the object's last
// reference, after the derived parts are gone. Callbacks attached to one
// object run in attachment order; no lock of this file is held while they
// run, so a callback may attach callbacks elsewhere. Callbacks cannot be
// detached and must not throw.
//
// Copying a DeallocationObservable copies none of its attachments.

#include "nvk/OSAllocatedUnfairLock.h"

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

// Keys of associated objects: a type whose static key() returns one address
// for the life of the process, distinct from every other key's; the
// address is only compared, never read or written.
template <class Key>
concept SendableAssociatedKey = requires {
    { Key::key() } -> std::convertible_to<const void*>;
};

// A one-byte allocation that is never freed, for a key type's key():
//   static const void* key() { static const void* const k = makeAssociatedKey(); return k; }
const void* makeAssociatedKey();

class DeallocationObservable {
public:
    DeallocationObservable() = default;
    DeallocationObservable(const DeallocationObservable&) noexcept {}
    DeallocationObservable& operator=(const DeallocationObservable&) noexcept { return *this; }
    virtual ~DeallocationObservable();

    // The value attached under key; empty when nothing is attached.
    std::any associatedObject(const void* key) const;
    // Attaches value under key, replacing what was there; an empty value
    // removes the attachment.
    void setAssociatedObject(const void* key, std::any value) const;

private:
    friend void onDeinit(const DeallocationObservable& object, std::function<void()> callback);

    struct Slot {
        const void* key;
        std::any value;
    };
    mutable std::mutex mutex_;
    mutable std::vector<Slot> slots_;
};

void onDeinit(const DeallocationObservable& object, std::function<void()> callback);

// Typed access to one associated-object slot of an object, the object held
// strongly. A slot written through a wrapper of another Value reads as
// absent.
template <class Value>
class AssociatedObjectSendableWrapper {
public:
    template <SendableAssociatedKey Key>
    AssociatedObjectSendableWrapper(std::shared_ptr<const DeallocationObservable> object,
                                    std::type_identity<Key>)
        : object_(std::move(object)), key_(Key::key()) {}

    std::optional<Value> value() const {
        const std::any stored = object_->associatedObject(key_);
        if (const Value* typed = std::any_cast<Value>(&stored)) return *typed;
        return std::nullopt;
    }

    void setValue(std::optional<Value> value) const {
        object_->setAssociatedObject(key_, value ? std::any(std::move(*value)) : std::any());
    }

    // Reads, lets body change the optional value, writes it back.
    template <class Body>
        requires std::invocable<Body, std::optional<Value>&>
    void modifyValue(Body&& body) const {
        std::optional<Value> current = value();
        std::invoke(std::forward<Body>(body), current);
        setValue(std::move(current));
    }

    const std::shared_ptr<const DeallocationObservable>& object() const noexcept { return object_; }

private:
    std::shared_ptr<const DeallocationObservable> object_;
    const void* key_;
};

}  // namespace nvk
