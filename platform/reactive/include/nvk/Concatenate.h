/*
 * Joins two publishers by subscribing one Inner object first to the prefix and then to the suffix.
 * To the publishers Inner is the subscriber; to the downstream it is the one subscription that
 * lasts across both. Requests and delivered values adjust a running demand, and what is left of it
 * is asked of the suffix when its subscription arrives. The shared state changes under Inner's
 * mutex, while calls to either side are made after the lock is released.
 */
#pragma once
// Publishers one after the other:
//
//   append(p, next)        p's values, then, once p has finished, next's
//   prepend(p, values...)  the given values first, then p's
//
// A failure of the first ends the result at once and the second is never
// subscribed. The subscriber's demand carries over: what it asked for and
// did not get from the first is asked of the second.

#include "nvk/Publisher.h"
#include "nvk/detail/ValuesSubscription.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

template <Publisher A, Publisher B>
    requires std::is_same_v<typename A::Output, typename B::Output> &&
             std::is_same_v<typename A::Failure, typename B::Failure>
class Concatenate {
public:
    using Output = typename A::Output;
    using Failure = typename A::Failure;

    Concatenate(A prefix, B suffix) : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        // Each subscriber gets its own Inner with its own copy of the suffix, so the switch can
        // happen after this publisher object is gone.
        auto inner = std::make_shared<Inner>(std::move(subscriber), suffix_);
        prefix_.subscribe(inner);
    }

private:
    class Inner final : public Subscriber<Output, Failure>, public Subscription, public std::enable_shared_from_this<Inner> {
    public:
        Inner(SubscriberPtr<Output, Failure> down, B suffix) : downstream_(std::move(down)), suffix_(std::move(suffix)) {}

        void receive(std::shared_ptr<Subscription> subscription) override {
            SubscriberPtr<Output, Failure> down;
            Demand carried = Demand::none();
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                // Turns away a subscription that comes after cancellation or the end, or while
                // another is still held; it is cancelled below, outside the lock.
                if (!downstream_ || upstream_) {
                    down = nullptr;
                } else {
                    upstream_ = subscription;
                    down = downstream_;
                    first = !onSuffix_;
                    carried = demand_;
                }
            }
            if (!down) {
                subscription->cancel();
                return;
            }
            // The downstream is told only of the prefix's subscription. With 5 requested, 2 values
            // delivered by the prefix and no further demand, demand_ is 3 and the suffix gets
            // request(3).
            if (first) {
                down->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
            } else if (!carried.isNone()) {
                subscription->request(carried);
            }
        }
        Demand receive(const Output& value) override {
            SubscriberPtr<Output, Failure> down;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_) return Demand::none();
                demand_ = demand_ - 1;
                down = downstream_;
            }
            const Demand more = down->receive(value);
            if (!more.isNone()) {
                std::lock_guard lock(mutex_);
                // Extra demand is both recorded here, for a later suffix, and returned to the
                // current upstream.
                demand_ = demand_ + more;
            }
            return more;
        }
        void receive(const Completion<Failure>& completion) override {
            SubscriberPtr<Output, Failure> down;
            std::shared_ptr<Subscription> ended;
            bool next = false;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_) return;
                // upstream_ must be empty before the suffix is subscribed, or receive would take
                // the new subscription for a second one and cancel it.
                ended = std::move(upstream_);
                upstream_ = nullptr;
                if (!onSuffix_ && completion.isFinished()) {
                    onSuffix_ = true;
                    next = true;
                } else {
                    // A prefix failure or either outcome of the suffix ends the chain; with
                    // downstream_ empty, later events are ignored.
                    down = std::move(downstream_);
                    downstream_ = nullptr;
                }
            }
            if (next) {
                // A publisher may call receive before subscribe returns, and that locks the
                // non-recursive mutex_, so the lock must be released by now.
                suffix_.subscribe(this->shared_from_this());
            } else if (down) {
                down->receive(completion);
            }
        }
        void request(Demand demand) override {
            std::shared_ptr<Subscription> up;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_) return;
                demand_ = demand_ + demand;
                // Null between prefix and suffix; the demand then waits in demand_ until the
                // suffix's subscription arrives.
                up = upstream_;
            }
            if (up) up->request(demand);
        }
        void cancel() override {
            std::shared_ptr<Subscription> up;
            SubscriberPtr<Output, Failure> down;
            {
                std::lock_guard lock(mutex_);
                up = std::move(upstream_);
                // A cancel during the switch finds no upstream, but the emptied downstream_ makes
                // receive cancel the suffix's subscription when it comes. The local references are
                // dropped only after the lock is released.
                down = std::move(downstream_);
                upstream_ = nullptr;
                downstream_ = nullptr;
            }
            if (up) up->cancel();
        }

    private:
        std::mutex mutex_;
        SubscriberPtr<Output, Failure> downstream_;
        std::shared_ptr<Subscription> upstream_;
        B suffix_;
        Demand demand_ = Demand::none();
        bool onSuffix_ = false;
    };

    A prefix_;
    B suffix_;
};

namespace detail {
// The given values, then finished; for prepend.
template <class OutputT, class FailureT>
class ValuesPublisher {
public:
    using Output = OutputT;
    using Failure = FailureT;
    explicit ValuesPublisher(std::vector<Output> values) : values_(std::make_shared<const std::vector<Output>>(std::move(values))) {}
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        ValuesSubscription<Output, Failure>::start(std::move(subscriber), values_);
    }

private:
    std::shared_ptr<const std::vector<Output>> values_;
};
}  // namespace detail

template <Publisher P, Publisher Next>
Concatenate<P, Next> append(P publisher, Next next) {
    return Concatenate<P, Next>(std::move(publisher), std::move(next));
}

template <Publisher P, class... Values>
    requires(sizeof...(Values) > 0 && (std::is_convertible_v<Values, typename P::Output> && ...))
auto prepend(P publisher, Values&&... values) {
    using Prefix = detail::ValuesPublisher<typename P::Output, typename P::Failure>;
    // The arguments may differ in type; each becomes an Output, and the comma fold below keeps
    // their order.
    std::vector<typename P::Output> list;
    list.reserve(sizeof...(Values));
    (list.emplace_back(std::forward<Values>(values)), ...);
    return Concatenate<Prefix, P>(Prefix(std::move(list)), std::move(publisher));
}

}  // namespace nvk
