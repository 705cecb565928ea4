#pragma once
// throttle(p, interval, executor, latest): at most one value per interval,
// delivered on the executor. The first value goes out at once (as a job)
// and opens an interval; values arriving within it are held (the newest
// with latest, else the first) and the held one goes out when the
// interval ends, opening the next. The completion goes out after a held
// value. Upstream is read with unlimited demand; a value that finds the
// subscriber without demand is dropped.

#include "nvk/Executor.h"
#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <memory>
#include <optional>
#include <utility>

namespace nvk {

template <Publisher Up>
class Throttle {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;

    Throttle(Up upstream, Duration interval, ExecutorRef executor, bool latest)
        : upstream_(std::move(upstream)), interval_(interval), executor_(std::move(executor)), latest_(latest) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), interval_, executor_, latest_));
    }

private:
    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, Duration interval, ExecutorRef executor, bool latest)
            : Base(std::move(down)), interval_(interval), executor_(std::move(executor)), latest_(latest) {}
        using Base::receive;

        void request(Demand demand) override {
            std::lock_guard lock(this->mutex_);
            demand_ = demand_ + demand;
        }
        Demand receive(const Output& value) override {
            {
                std::lock_guard lock(this->mutex_);
                if (windowOpen_) {
                    if (latest_ || !held_) held_ = value;
                    return Demand::none();
                }
                windowOpen_ = true;
            }
            executor_->enqueue([self = selfPtr(), value] { self->send(value); });
            openWindow();
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override {
            executor_->enqueue([self = selfPtr(), completion] {
                std::optional<Output> held;
                {
                    std::lock_guard lock(self->mutex_);
                    held.swap(self->held_);
                    self->completed_ = true;
                }
                if (held) self->send(*held);
                self->finish(completion, false);
            });
        }

    protected:
        void didSubscribe() override {
            if (auto up = this->upstream()) up->request(Demand::unlimited());
        }
        void didEnd() override {
            std::shared_ptr<ScheduledJob> timer;
            {
                std::lock_guard lock(this->mutex_);
                timer = std::move(timer_);
            }
            if (timer) timer->cancel();
        }

    private:
        std::shared_ptr<Inner> selfPtr() { return std::static_pointer_cast<Inner>(this->shared_from_this()); }

        void send(const Output& value) {
            {
                std::lock_guard lock(this->mutex_);
                if (demand_.isNone()) return;
                demand_ = demand_ - 1;
            }
            const Demand more = this->emit(value);
            if (!more.isNone()) {
                std::lock_guard lock(this->mutex_);
                demand_ = demand_ + more;
            }
        }
        void openWindow() {
            auto timer = executor_->enqueueAfter(interval_, [weak = std::weak_ptr<Inner>(selfPtr())] {
                if (auto self = weak.lock()) self->windowEnded();
            });
            std::lock_guard lock(this->mutex_);
            // The previous handle goes in `timer`, destroyed after the lock.
            std::swap(timer_, timer);
        }
        void windowEnded() {
            std::optional<Output> held;
            {
                std::lock_guard lock(this->mutex_);
                if (completed_) return;
                held.swap(held_);
                windowOpen_ = held.has_value();
            }
            if (!held) return;
            send(*held);
            openWindow();
        }

        Duration interval_;
        ExecutorRef executor_;
        bool latest_;
        Demand demand_ = Demand::none();
        bool windowOpen_ = false;
        bool completed_ = false;
        std::optional<Output> held_;
        std::shared_ptr<ScheduledJob> timer_;
    };

    Up upstream_;
    Duration interval_;
    ExecutorRef executor_;
    bool latest_;
};

template <Publisher P>
Throttle<P> throttle(P publisher, Duration interval, ExecutorRef executor, bool latest) {
    return Throttle<P>(std::move(publisher), interval, std::move(executor), latest);
}

}  // namespace nvk
