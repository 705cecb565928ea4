/*
 * Moves an upstream's values and completion onto an executor while a restartable deadline watches
 * for silence. Each subscription gets one Inner between upstream and downstream. An arrival moves
 * a generation number on under the base's mutex, and a deadline acts only while its own number is
 * current. Arrivals, executor jobs and deadlines may run on different threads; they meet in the
 * base's detach(), which gives the links to whichever ends the subscription first.
 */
#pragma once
// timeout(p, interval, executor): p's values and completion, delivered on
// the executor; when `interval` passes (from the subscription, and again
// from each value) with nothing from p, the upstream is cancelled and the
// result just finishes, without an error.

#include "nvk/Executor.h"
#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace nvk {

template <Publisher Up>
class Timeout {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;

    Timeout(Up upstream, Duration interval, ExecutorRef executor)
        : upstream_(std::move(upstream)), interval_(interval), executor_(std::move(executor)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), interval_, executor_));
    }

private:
    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, Duration interval, ExecutorRef executor)
            : Base(std::move(down)), interval_(interval), executor_(std::move(executor)) {}
        using Base::receive;

        void receive(std::shared_ptr<Subscription> subscription) override {
            // The deadline starts before the downstream sees its subscription, so time spent in
            // that callback counts towards the interval.
            arm();
            Base::receive(std::move(subscription));
        }
        Demand receive(const Output& value) override {
            // Restarted at arrival, on the sending thread, so time the value spends queued on the
            // executor does not postpone the next deadline.
            arm();
            executor_->enqueue([self = selfPtr(), value] {
                const Demand more = self->emit(value);
                if (!more.isNone()) self->request(more);
            });
            // The downstream's extra demand is known only once the job has run, so the job
            // requests it upstream.
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override {
            // Disarmed at arrival: a deadline that fires while the completion is still queued
            // finds a newer generation and leaves the ending to it.
            disarm();
            executor_->enqueue([self = selfPtr(), completion] { self->finish(completion, false); });
        }

    protected:
        void didEnd() override { disarm(); }

    private:
        std::shared_ptr<Inner> selfPtr() { return std::static_pointer_cast<Inner>(this->shared_from_this()); }

        // A new deadline; a timer of an earlier generation that fires finds
        // the generation moved on and does nothing.
        void arm() {
            std::uint64_t generation;
            {
                std::lock_guard lock(this->mutex_);
                generation = ++generation_;
            }
            // The weak pointer keeps a pending deadline from holding the subscription alive.
            auto timer = executor_->enqueueAfter(interval_, [weak = std::weak_ptr<Inner>(selfPtr()), generation] {
                if (auto self = weak.lock()) self->expired(generation);
            });
            std::shared_ptr<ScheduledJob> previous;
            {
                std::lock_guard lock(this->mutex_);
                // Another arm() or disarm() may have run while the lock was open. If this call
                // took 5 and generation_ is now 6, its own timer is cancelled below and timer_
                // stays with the newer call.
                if (generation_ == generation) {
                    previous = std::exchange(timer_, std::move(timer));
                } else {
                    previous = std::move(timer);
                }
            }
            if (previous) previous->cancel();
        }
        void disarm() {
            std::shared_ptr<ScheduledJob> timer;
            {
                std::lock_guard lock(this->mutex_);
                // Also makes an arm() that is still scheduling cancel its timer instead of storing
                // it.
                ++generation_;
                timer = std::move(timer_);
            }
            if (timer) timer->cancel();
        }
        void expired(std::uint64_t generation) {
            {
                std::lock_guard lock(this->mutex_);
                if (generation != generation_) return;
            }
            // Called after unlocking because finish() takes the same mutex in detach(). Values
            // still queued are then dropped by emit().
            this->finish(Completion<Failure>::finished(), true);
        }

        Duration interval_;
        ExecutorRef executor_;
        std::uint64_t generation_ = 0;
        std::shared_ptr<ScheduledJob> timer_;
    };

    Up upstream_;
    Duration interval_;
    ExecutorRef executor_;
};

template <Publisher P>
Timeout<P> timeout(P publisher, Duration interval, ExecutorRef executor) {
    return Timeout<P>(std::move(publisher), interval, std::move(executor));
}

}  // namespace nvk
