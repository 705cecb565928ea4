#pragma once
// Internal: the usual shape of an operator's subscription. One object per
// subscription subscribes upstream as a subscriber and is the downstream's
// subscription; demand passes straight upstream. Derived operators decide
// per value what goes down (emit) and may end early (finish).
//
// Locking: the mutex guards the two links only; it is never held while
// upstream or downstream is called. Once finished or cancelled the links
// are released (which breaks the upstream -> inner -> downstream cycle) and
// late values are dropped.

#include "nvk/Publisher.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace nvk::detail {

// A completion of a publisher that cannot fail, as any failure type.
template <class OutFailure, class InFailure>
Completion<OutFailure> convertCompletion(const Completion<InFailure>& completion) {
    if constexpr (std::is_same_v<InFailure, OutFailure>) {
        return completion;
    } else {
        static_assert(std::is_same_v<InFailure, Never>, "only a publisher that cannot fail changes its failure type");
        return Completion<OutFailure>::finished();
    }
}

template <class In, class InFailure, class Out, class OutFailure>
class OperatorInner : public Subscriber<In, InFailure>,
                      public Subscription,
                      public std::enable_shared_from_this<OperatorInner<In, InFailure, Out, OutFailure>> {
public:
    using Downstream = SubscriberPtr<Out, OutFailure>;

    explicit OperatorInner(Downstream downstream) : downstream_(std::move(downstream)) {}
    using Subscriber<In, InFailure>::receive;

    void receive(std::shared_ptr<Subscription> subscription) override {
        Downstream down;
        {
            std::lock_guard lock(mutex_);
            if (!upstream_ && downstream_) {
                upstream_ = subscription;
                down = downstream_;
            }
        }
        if (!down) {
            subscription->cancel();
            return;
        }
        down->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
        didSubscribe();
    }

    void receive(const Completion<InFailure>& completion) override {
        finish(convertCompletion<OutFailure>(completion), false);
    }

    void request(Demand demand) override {
        if (auto up = upstream()) up->request(demand);
    }

    void cancel() override {
        auto [up, down] = detach();
        if (up) up->cancel();
        didEnd();
    }

protected:
    // Called once the downstream holds its subscription.
    virtual void didSubscribe() {}
    // Called once after the subscription ended (cancelled or finished).
    virtual void didEnd() {}

    Downstream downstream() const {
        std::lock_guard lock(mutex_);
        return downstream_;
    }
    std::shared_ptr<Subscription> upstream() const {
        std::lock_guard lock(mutex_);
        return upstream_;
    }
    bool isActive() const {
        std::lock_guard lock(mutex_);
        return downstream_ != nullptr;
    }

    Demand emit(const Out& value) {
        auto down = downstream();
        return down ? down->receive(value) : Demand::none();
    }

    // Ends the downstream once; with cancelUpstream the upstream is
    // cancelled as well (an operator that ends before its upstream does).
    void finish(const Completion<OutFailure>& completion, bool cancelUpstream) {
        auto [up, down] = detach();
        if (cancelUpstream && up) up->cancel();
        if (down) {
            down->receive(completion);
            didEnd();
        }
    }

    // Takes both links, ending the subscription for everyone else.
    std::pair<std::shared_ptr<Subscription>, Downstream> detach() {
        std::lock_guard lock(mutex_);
        std::pair<std::shared_ptr<Subscription>, Downstream> links(std::move(upstream_), std::move(downstream_));
        upstream_ = nullptr;
        downstream_ = nullptr;
        return links;
    }

    mutable std::mutex mutex_;

private:
    std::shared_ptr<Subscription> upstream_;
    Downstream downstream_;
};

}  // namespace nvk::detail
