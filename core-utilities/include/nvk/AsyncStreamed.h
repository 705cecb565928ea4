#pragma once
// AsyncStreamed<Value>: one stored value whose every change is broadcast
// to subscribers through asynchronous streams. A subscriber's stream()
// yields the value current when it subscribed, then every later value:
// every assignment and every completed in-place modification, equal
// values included, with no coalescing.
//
// Copies share their subscribers (the registry is a reference) but each
// keeps its own value; a change through any copy is broadcast to all.
// When the last copy goes away every subscriber's stream ends after its
// buffered values.
//
// Threading: the value itself is unguarded; read and change it from one
// thread or actor at a time. Subscribing and broadcasting are thread-safe,
// each subscriber has an unbounded buffer, so a broadcast never waits.
// Subscription happens before the current value is read, so a change
// broadcast from elsewhere in between may arrive before it.

#include "nvk/AsyncStream.h"
#include "nvk/StreamContinuations.h"

#include <functional>
#include <memory>
#include <utility>

namespace nvk {

template <class Value>
class AsyncStreamed {
public:
    explicit AsyncStreamed(Value initial)
        : wrappedValue_(std::move(initial)), continuations_(StreamContinuations<Value>::make()) {}

    const Value& wrappedValue() const noexcept { return wrappedValue_; }

    void setWrappedValue(Value value) {
        wrappedValue_ = std::move(value);
        continuations_->yield(wrappedValue_);
    }
    AsyncStreamed& operator=(Value value) {
        setWrappedValue(std::move(value));
        return *this;
    }

    // Applies `mutation` to the stored value, then broadcasts the result.
    // If the mutation throws, nothing is broadcast and the exception passes
    // on (whatever the mutation left in the value stays).
    template <class Mutation>
        requires std::invocable<Mutation, Value&>
    void modify(Mutation&& mutation) {
        std::invoke(std::forward<Mutation>(mutation), wrappedValue_);
        continuations_->yield(wrappedValue_);
    }

    // A new subscriber stream: the current value first, then every change.
    AsyncStream<Value> stream() const {
        auto made = continuations_->makeStream(StreamBufferingPolicy::unbounded());
        made.continuation.yield(wrappedValue_);
        return std::move(made.stream);
    }

    // The subscriber registry, shared by all copies.
    const std::shared_ptr<StreamContinuations<Value>>& continuations() const noexcept { return continuations_; }

private:
    Value wrappedValue_;
    std::shared_ptr<StreamContinuations<Value>> continuations_;
};

}  // namespace nvk
