/*
 * Turns a notification center's observer callbacks into a publisher that honours demand.
 * subscribe() hands the subscription over first and registers the observer afterwards, so demand
 * requested in that callback already counts for the first notification. The subscription's mutex
 * guards its links and demand, and is released before the subscriber is called.
 */
#include "nvk/NotificationCenterPublisher.h"

#include <mutex>
#include <utility>

namespace nvk {

namespace {

class NotificationSubscription final : public Subscription {
public:
    explicit NotificationSubscription(SubscriberPtr<Notification, Never> downstream) : downstream_(std::move(downstream)) {}

    void attach(NotificationObservation observation) {
        std::unique_lock lock(mutex_);
        // The subscriber may have cancelled before the observation arrived here; cancel() then had
        // nothing to remove, so it is removed now.
        if (!downstream_) {
            lock.unlock();
            observation.remove();
            return;
        }
        observation_ = std::move(observation);
    }

    void deliver(const Notification& notification) {
        SubscriberPtr<Notification, Never> down;
        {
            std::lock_guard lock(mutex_);
            if (!downstream_ || demand_.isNone()) return;
            // With a demand of 1, the first notification takes it to 0 and the next is dropped,
            // not queued, unless the subscriber has asked for more by then.
            demand_ = demand_ - 1;
            down = downstream_;
        }
        const Demand more = down->receive(notification);
        if (more.isNone()) return;
        std::lock_guard lock(mutex_);
        demand_ = demand_ + more;
    }

    void request(Demand demand) override {
        std::lock_guard lock(mutex_);
        demand_ = demand_ + demand;
    }

    void cancel() override {
        NotificationObservation observation;
        SubscriberPtr<Notification, Never> down;
        {
            std::lock_guard lock(mutex_);
            observation = std::move(observation_);
            down = std::move(downstream_);
            downstream_ = nullptr;
        }
        observation.remove();
    }

private:
    std::mutex mutex_;
    SubscriberPtr<Notification, Never> downstream_;
    Demand demand_ = Demand::none();
    NotificationObservation observation_;
};

}  // namespace

void NotificationPublisher::subscribe(SubscriberPtr<Output, Failure> subscriber) const {
    auto subscription = std::make_shared<NotificationSubscription>(subscriber);
    subscriber->receive(std::static_pointer_cast<Subscription>(subscription));
    std::weak_ptr<NotificationSubscription> weak = subscription;
    // The observer holds the subscription weakly, so registration alone does not keep it or the
    // subscriber alive.
    subscription->attach(center_->addObserver(name_, object_, [weak](const Notification& notification) {
        if (auto s = weak.lock()) s->deliver(notification);
    }));
}

}  // namespace nvk
