#pragma once
// A current-value subject that any thread may read, feed and subscribe to:
// one CurrentValueSubject behind one recursive lock, so every operation on
// it (reading the value, sending a value or a completion, attaching a
// subscriber, a withLock body) runs inside the lock.
//
// Delivery is synchronous on the sending thread while it holds the lock:
// other threads wait until the delivery has finished, so every subscriber
// sees the sends in the order they took the lock. The lock is recursive,
// so a subscriber may read, send or subscribe again on the same thread
// (a nested send is delivered before the outer send returns); it must not
// wait for another thread that needs the same subject.
//
// There is no value setter: new values enter only through send(). After a
// completion, sends change nothing and the last value stays readable.
// Copies share the subject (the original is a class).
//
// Cost: one lock acquisition per operation (plus the recursive lock's box
// and identifier per entry); no buffering.

#include "nvk/CurrentValueSubject.h"
#include "nvk/RecursiveLock.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace nvk {

template <class OutputT, class FailureT = Never>
class SendableCurrentValueSubject {
public:
    using Output = OutputT;
    using Failure = FailureT;
    using Inner = CurrentValueSubject<Output, Failure>;

    explicit SendableCurrentValueSubject(Output value)
        : subject_(std::make_shared<RecursiveLock<Inner>>(Inner(std::move(value)))) {}

    Output value() const {
        return withLock([](const Inner& inner) { return inner.value(); });
    }
    void send(const Output& value) const {
        withLock([&](const Inner& inner) { inner.send(value); });
    }
    void sendCompletion(const Completion<Failure>& completion) const {
        withLock([&](const Inner& inner) { inner.sendCompletion(completion); });
    }
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        withLock([&](const Inner& inner) { inner.subscribe(std::move(subscriber)); });
    }

    // Runs body with the inner subject inside the lock: a test and a send
    // made here form one step.
    template <class Body>
        requires std::invocable<Body, const Inner&>
    std::invoke_result_t<Body, const Inner&> withLock(Body&& body) const {
        return subject_->withLock([&](typename RecursiveLock<Inner>::Box& box) -> std::invoke_result_t<Body, const Inner&> {
            return std::invoke(std::forward<Body>(body), box.value());
        });
    }
    // Runs body with the current value inside the lock.
    template <class Body>
        requires std::invocable<Body, const Output&>
    std::invoke_result_t<Body, const Output&> withLockedValue(Body&& body) const {
        return withLock([&](const Inner& inner) -> std::invoke_result_t<Body, const Output&> {
            const Output current = inner.value();
            return std::invoke(std::forward<Body>(body), current);
        });
    }

    std::size_t subscriberCount() const {
        return withLock([](const Inner& inner) { return inner.subscriberCount(); });
    }

    friend bool operator==(const SendableCurrentValueSubject& a, const SendableCurrentValueSubject& b) noexcept {
        return a.subject_ == b.subject_;
    }

private:
    std::shared_ptr<RecursiveLock<Inner>> subject_;
};

}  // namespace nvk
