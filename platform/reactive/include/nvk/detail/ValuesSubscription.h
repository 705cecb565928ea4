#pragma once
// Internal: a subscription that hands out a fixed list of values within
// the subscriber's demand, then finishes (Just, prepend). Delivery happens
// inside request(), on the requesting thread; a request made re-entrantly
// from a delivery only adds demand, and the running loop continues.

#include "nvk/Publisher.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nvk::detail {

template <class Output, class Failure>
class ValuesSubscription final : public Subscription {
public:
    ValuesSubscription(SubscriberPtr<Output, Failure> downstream, std::shared_ptr<const std::vector<Output>> values)
        : downstream_(std::move(downstream)), values_(std::move(values)) {}

    static void start(SubscriberPtr<Output, Failure> subscriber, std::shared_ptr<const std::vector<Output>> values) {
        auto subscription = std::make_shared<ValuesSubscription>(subscriber, std::move(values));
        subscriber->receive(std::static_pointer_cast<Subscription>(subscription));
        // Nothing to deliver: finish without waiting for demand.
        if (subscription->values_->empty()) subscription->request(Demand::none());
    }

    void request(Demand demand) override {
        std::unique_lock lock(mutex_);
        demand_ = demand_ + demand;
        if (delivering_) return;
        delivering_ = true;
        while (downstream_ && next_ < values_->size() && !demand_.isNone()) {
            demand_ = demand_ - 1;
            auto down = downstream_;
            const Output& value = (*values_)[next_++];
            lock.unlock();
            const Demand more = down->receive(value);
            lock.lock();
            demand_ = demand_ + more;
        }
        delivering_ = false;
        if (downstream_ && next_ == values_->size()) {
            auto down = std::move(downstream_);
            downstream_ = nullptr;
            lock.unlock();
            down->receive(Completion<Failure>::finished());
        }
    }

    void cancel() override {
        SubscriberPtr<Output, Failure> released;
        std::lock_guard lock(mutex_);
        released = std::move(downstream_);
        downstream_ = nullptr;
    }

private:
    std::mutex mutex_;
    SubscriberPtr<Output, Failure> downstream_;
    std::shared_ptr<const std::vector<Output>> values_;
    std::size_t next_ = 0;
    Demand demand_ = Demand::none();
    bool delivering_ = false;
};

// A subscription that has nothing to hand out (Empty, Fail).
class NoValuesSubscription final : public Subscription {
public:
    void request(Demand) override {}
    void cancel() override {}
};

}  // namespace nvk::detail
