#pragma once
// A one-shot promise publisher. The attempt runs once, at construction, on
// the constructing thread, with a Promise that may be fulfilled later from
// any thread. The first fulfilment wins; later ones are ignored. Every
// subscriber, before or after the fulfilment, receives the outcome on its
// first demand: the value and the completion, the completion alone
// (finish), or the failure.
//
// Copies share the outcome. Delivery runs on the thread that fulfils the
// promise or that asks for demand, whichever comes last; no lock is held
// while a subscriber runs.

#include "nvk/Publisher.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nvk {

template <class OutputT, class FailureT = Never>
class Future {
    struct State;

public:
    using Output = OutputT;
    using Failure = FailureT;

    class Promise {
    public:
        void operator()(Output value) const { state_->resolve(std::optional<Output>(std::move(value)), Completion<Failure>::finished()); }
        // Completes without a value.
        void finish() const { state_->resolve(std::nullopt, Completion<Failure>::finished()); }
        void fail(Failure error) const
            requires(!std::is_same_v<Failure, Never>)
        {
            state_->resolve(std::nullopt, Completion<Failure>::failure(std::move(error)));
        }

    private:
        friend class Future;
        explicit Promise(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Future(const std::function<void(Promise)>& attempt) : state_(std::make_shared<State>()) {
        attempt(Promise(state_));
    }

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto conduit = std::make_shared<Conduit>(state_, subscriber);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->completion) state_->waiting.push_back(conduit);
        }
        subscriber->receive(std::static_pointer_cast<Subscription>(conduit));
    }

private:
    class Conduit final : public Subscription {
    public:
        Conduit(std::shared_ptr<State> state, SubscriberPtr<Output, Failure> downstream)
            : state_(std::move(state)), downstream_(std::move(downstream)) {}

        void request(Demand demand) override {
            if (demand.isNone()) return;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_) return;
                demanded_ = true;
            }
            deliverIfReady();
        }
        void cancel() override {
            SubscriberPtr<Output, Failure> released;
            std::lock_guard lock(mutex_);
            released = std::move(downstream_);
            downstream_ = nullptr;
        }
        void deliverIfReady() {
            std::optional<Output> value;
            std::optional<Completion<Failure>> completion;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->completion) return;
                value = state_->value;
                completion = state_->completion;
            }
            SubscriberPtr<Output, Failure> down;
            {
                std::lock_guard lock(mutex_);
                if (!demanded_ || !downstream_) return;
                down = std::move(downstream_);
                downstream_ = nullptr;
            }
            if (value) down->receive(*value);
            down->receive(*completion);
        }

    private:
        std::shared_ptr<State> state_;
        std::mutex mutex_;
        SubscriberPtr<Output, Failure> downstream_;
        bool demanded_ = false;
    };

    struct State {
        void resolve(std::optional<Output> v, Completion<Failure> c) {
            std::vector<std::weak_ptr<Conduit>> ready;
            {
                std::lock_guard lock(mutex);
                if (completion) return;
                value = std::move(v);
                completion.emplace(std::move(c));
                ready.swap(waiting);
            }
            for (auto& weak : ready) {
                if (auto conduit = weak.lock()) conduit->deliverIfReady();
            }
        }
        std::mutex mutex;
        std::optional<Output> value;
        std::optional<Completion<Failure>> completion;
        std::vector<std::weak_ptr<Conduit>> waiting;
    };

    std::shared_ptr<State> state_;
};

}  // namespace nvk
