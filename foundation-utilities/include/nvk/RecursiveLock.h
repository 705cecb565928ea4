#pragma once
// RecursiveLock<Value>: one value behind a named recursive mutex, so the
// thread that holds it may enter again. withLock hands the body a box (a
// MutableReference holding a copy of the value); when the body returns and
// wrote the box, the box's value is committed, unless a nested withLock on
// the same thread committed first: that commit stands and the outer box is
// dropped. A body that throws commits nothing. version() counts commits
// (wrapping around) and moves only on a commit.
//
// The name, "RecursiveLock<" + the value type's unqualified name + ">", is
// fixed at creation. Any thread may call; other threads wait on the mutex,
// which is released on every path.

#include "nvk/MutableReference.h"
#include "nvk/UnqualifiedTypeName.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

template <class Value>
class RecursiveLock final {
public:
    using Box = MutableReference<Value>;

    explicit RecursiveLock(Value initial)
        : name_("RecursiveLock<" + unqualifiedTypeName<Value>() + ">"), value_(std::move(initial)) {}
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    template <class Body>
        requires std::invocable<Body, Box&>
    std::invoke_result_t<Body, Box&> withLock(Body&& body) {
        std::lock_guard guard(mutex_);
        const std::int64_t entry = version_;
        Box box(value_);
        const RandomID unchanged = box.id();
        if constexpr (std::is_void_v<std::invoke_result_t<Body, Box&>>) {
            std::invoke(std::forward<Body>(body), box);
            commit(box, unchanged, entry);
        } else {
            decltype(auto) result = std::invoke(std::forward<Body>(body), box);
            commit(box, unchanged, entry);
            return result;
        }
    }

    // The body gets a copy of the value and can change nothing.
    template <class Body>
        requires std::invocable<Body, Value>
    std::invoke_result_t<Body, Value> read(Body&& body) {
        return withLock([&](Box& box) -> std::invoke_result_t<Body, Value> {
            return std::invoke(std::forward<Body>(body), Value(box.value()));
        });
    }

    const std::string& name() const noexcept { return name_; }
    std::int64_t version() {
        std::lock_guard guard(mutex_);
        return version_;
    }

private:
    void commit(const Box& box, const RandomID& unchanged, std::int64_t entry) {
        if (box.id() == unchanged || version_ != entry) return;
        version_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(entry) + 1);
        value_ = box.value();
    }

    const std::string name_;
    std::recursive_mutex mutex_;
    Value value_;
    std::int64_t version_ = 0;
};

}  // namespace nvk
