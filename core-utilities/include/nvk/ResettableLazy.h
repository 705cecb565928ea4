#pragma once
// ResettableLazy<Value>: a value computed synchronously on first read,
// kept, and recomputed on the next read after reset(). A write stores the
// given value as if it had been computed. Not thread-safe: a stored
// property of a single-threaded owner.

#include <concepts>
#include <functional>
#include <optional>
#include <utility>

namespace nvk {

template <class Value>
class ResettableLazy {
public:
    explicit ResettableLazy(std::function<Value()> initialValue) : initialValue_(std::move(initialValue)) {}

    // The cached value, computed first when absent.
    const Value& wrappedValue() {
        if (!value_) value_.emplace(initialValue_());
        return *value_;
    }
    void setWrappedValue(Value value) { value_ = std::move(value); }
    // Reads (computing if needed), lets `mutation` change the value, keeps the result.
    template <class Mutation>
        requires std::invocable<Mutation, Value&>
    void modify(Mutation&& mutation) {
        wrappedValue();
        std::invoke(std::forward<Mutation>(mutation), *value_);
    }
    // The next read computes the value again.
    void reset() { value_.reset(); }

    bool hasValue() const noexcept { return value_.has_value(); }

private:
    std::function<Value()> initialValue_;
    std::optional<Value> value_;
};

}  // namespace nvk
