#pragma once
// receiveOn(p, executor): delivers p's values and completion as jobs on the
// executor, in the order they were sent (give it a serial executor: the
// main executor or an actor's). Each delivery is a later job even when
// the sender already runs there. The subscription itself and requests
// pass through at once; after cancellation, queued deliveries are dropped.

#include "nvk/Executor.h"
#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <memory>
#include <utility>

namespace nvk {

template <Publisher Up>
class ReceiveOn {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;

    ReceiveOn(Up upstream, ExecutorRef executor) : upstream_(std::move(upstream)), executor_(std::move(executor)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), executor_));
    }

private:
    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, ExecutorRef executor) : Base(std::move(down)), executor_(std::move(executor)) {}
        using Base::receive;

        Demand receive(const Output& value) override {
            executor_->enqueue([self = selfPtr(), value] {
                const Demand more = self->emit(value);
                if (!more.isNone()) self->request(more);
            });
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override {
            executor_->enqueue([self = selfPtr(), completion] { self->finish(completion, false); });
        }

    private:
        std::shared_ptr<Inner> selfPtr() { return std::static_pointer_cast<Inner>(this->shared_from_this()); }
        ExecutorRef executor_;
    };

    Up upstream_;
    ExecutorRef executor_;
};

template <Publisher P>
ReceiveOn<P> receiveOn(P publisher, ExecutorRef executor) {
    return ReceiveOn<P>(std::move(publisher), std::move(executor));
}

}  // namespace nvk
