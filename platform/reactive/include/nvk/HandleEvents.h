/*
 * Puts an Inner between a publisher and its subscriber that reports each event to an optional
 * callback and then hands it to the OperatorInner base. The subscription, values and completion
 * come down through the receive overloads, while requests and cancellation come up through request
 * and cancel. One constant set of hooks is shared by copies of the publisher and by its
 * subscriptions, so state captured in a hook is shared too.
 */
#pragma once
// handleEvents(p, hooks): passes everything through unchanged and calls
// the hooks that are set, on the thread of each event, before passing the
// event on: a subscription arriving, a value, the completion, the
// subscriber's cancellation (once) and its requests.

#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <functional>
#include <memory>
#include <utility>

namespace nvk {

// Hooks left empty are skipped, so a caller can set just the ones it needs, as in {.receiveCancel
// = f}.
template <class Output, class Failure>
struct EventHooks {
    std::function<void(const std::shared_ptr<Subscription>&)> receiveSubscription{};
    std::function<void(const Output&)> receiveOutput{};
    std::function<void(const Completion<Failure>&)> receiveCompletion{};
    std::function<void()> receiveCancel{};
    std::function<void(Demand)> receiveRequest{};
};

template <Publisher Up>
class HandleEvents {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;
    using Hooks = EventHooks<Output, Failure>;

    HandleEvents(Up upstream, Hooks hooks)
        : upstream_(std::move(upstream)), hooks_(std::make_shared<const Hooks>(std::move(hooks))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), hooks_));
    }

private:
    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, std::shared_ptr<const Hooks> hooks)
            : Base(std::move(down)), hooks_(std::move(hooks)) {}

        void receive(std::shared_ptr<Subscription> subscription) override {
            // Runs before the move below, which would leave the pointer null. The hook gets the
            // upstream's own subscription, so a request or cancel made through it bypasses the
            // hooks here.
            if (hooks_->receiveSubscription) hooks_->receiveSubscription(subscription);
            Base::receive(std::move(subscription));
        }
        Demand receive(const Output& value) override {
            if (hooks_->receiveOutput) hooks_->receiveOutput(value);
            // Demand returned by emit goes back upstream without a call to receiveRequest.
            return this->emit(value);
        }
        void receive(const Completion<Failure>& completion) override {
            if (hooks_->receiveCompletion) hooks_->receiveCompletion(completion);
            Base::receive(completion);
        }
        void request(Demand demand) override {
            if (hooks_->receiveRequest) hooks_->receiveRequest(demand);
            Base::request(demand);
        }
        void cancel() override {
            // Tested before Base::cancel, while the subscription can still be active; Base::cancel
            // is called either way.
            if (this->isActive() && hooks_->receiveCancel) hooks_->receiveCancel();
            Base::cancel();
        }

    private:
        std::shared_ptr<const Hooks> hooks_;
    };

    Up upstream_;
    std::shared_ptr<const Hooks> hooks_;
};

template <Publisher P>
HandleEvents<P> handleEvents(P publisher, EventHooks<typename P::Output, typename P::Failure> hooks) {
    return HandleEvents<P>(std::move(publisher), std::move(hooks));
}

}  // namespace nvk
