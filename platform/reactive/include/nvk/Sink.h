#pragma once
// The terminal subscriber: asks for unlimited values at subscription and
// hands each value and the completion to closures.
//
//   auto token = sink(subject, [](const Completion<ErrorPtr>& c) { ... },
//                     [](const int& v) { ... });
//
// The returned token cancels the subscription when cancelled or when its
// last copy goes away. Closures run on the sending thread and are released
// after the completion or at cancellation, whichever comes first (so a
// closure that captures the token does not keep it alive for ever).

#include "nvk/AnyCancellable.h"
#include "nvk/Publisher.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace nvk {

template <class Input, class Failure>
class Sink final : public Subscriber<Input, Failure>, public Cancellable {
public:
    using ReceiveValue = std::function<void(const Input&)>;
    using ReceiveCompletion = std::function<void(const Completion<Failure>&)>;

    Sink(ReceiveCompletion onCompletion, ReceiveValue onValue)
        : onCompletion_(std::move(onCompletion)), onValue_(std::make_shared<const ReceiveValue>(std::move(onValue))) {}

    void receive(std::shared_ptr<Subscription> subscription) override {
        {
            std::lock_guard lock(mutex_);
            if (done_ || subscription_) {
                // Cancelled before subscription, or a second subscription: refuse it.
            } else {
                subscription_ = subscription;
                subscription = nullptr;
            }
        }
        if (subscription) {
            subscription->cancel();
            return;
        }
        std::shared_ptr<Subscription> current;
        {
            std::lock_guard lock(mutex_);
            current = subscription_;
        }
        if (current) current->request(Demand::unlimited());
    }

    Demand receive(const Input& value) override {
        std::shared_ptr<const ReceiveValue> onValue;
        {
            std::lock_guard lock(mutex_);
            if (done_) return Demand::none();
            onValue = onValue_;
        }
        if (onValue && *onValue) (*onValue)(value);
        return Demand::none();
    }

    void receive(const Completion<Failure>& completion) override {
        // Released outside the lock: a closure's captures may cancel this sink.
        ReceiveCompletion onCompletion;
        std::shared_ptr<const ReceiveValue> dropValue;
        std::shared_ptr<Subscription> dropSubscription;
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            done_ = true;
            onCompletion = std::move(onCompletion_);
            dropValue = std::move(onValue_);
            dropSubscription = std::move(subscription_);
            onCompletion_ = nullptr;
        }
        if (onCompletion) onCompletion(completion);
    }

    void cancel() override {
        std::shared_ptr<Subscription> subscription;
        std::shared_ptr<const ReceiveValue> dropValue;
        ReceiveCompletion dropCompletion;
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            done_ = true;
            subscription = std::move(subscription_);
            dropValue = std::move(onValue_);
            dropCompletion = std::move(onCompletion_);
        }
        if (subscription) subscription->cancel();
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    std::shared_ptr<Subscription> subscription_;
    ReceiveCompletion onCompletion_;
    // Shared so that a delivery copies a pointer, not the closure.
    std::shared_ptr<const ReceiveValue> onValue_;
};

template <Publisher P, class OnCompletion, class OnValue>
AnyCancellable sink(const P& publisher, OnCompletion&& onCompletion, OnValue&& onValue) {
    using S = Sink<typename P::Output, typename P::Failure>;
    auto subscriber = std::make_shared<S>(typename S::ReceiveCompletion(std::forward<OnCompletion>(onCompletion)),
                                          typename S::ReceiveValue(std::forward<OnValue>(onValue)));
    AnyCancellable token(std::static_pointer_cast<Cancellable>(subscriber));
    publisher.subscribe(subscriber);
    return token;
}

// For publishers that cannot fail: values only.
template <Publisher P, class OnValue>
    requires std::is_same_v<typename P::Failure, Never>
AnyCancellable sink(const P& publisher, OnValue&& onValue) {
    return sink(publisher, [](const Completion<Never>&) {}, std::forward<OnValue>(onValue));
}

}  // namespace nvk
