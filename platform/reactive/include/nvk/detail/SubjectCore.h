#pragma once
// Internal: the subscriber list shared by the subjects. One conduit (the
// Subscription handed to a subscriber) per subscription, each with its own
// demand.
//
// Cost: subscribing and cancelling copy the conduit list; a send takes one
// lock to share it, then one conduit lock per subscriber.
//
// Locking: the core's mutex guards the conduit list and the completion;
// each conduit's mutex guards its demand and downstream. Neither is held
// while a subscriber is called, so subscribers may send, subscribe or
// cancel re-entrantly. Sends iterate a snapshot of the list: a subscriber
// added during a send may miss that value, one cancelled during a send may
// still be offered it (the conduit drops it).

#include "nvk/Publisher.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nvk::detail {

template <class Output, class Failure>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<Output, Failure>> {
public:
    using Downstream = SubscriberPtr<Output, Failure>;
    // Supplies the value a new conduit delivers on its first demand
    // (CurrentValueSubject); empty for a passthrough subject.
    using InitialValue = std::function<std::optional<Output>()>;

    explicit SubjectCore(InitialValue initial = nullptr) : initial_(std::move(initial)) {}

    class Conduit final : public Subscription {
    public:
        Conduit(std::weak_ptr<SubjectCore> core, Downstream downstream, bool wantsInitial)
            : core_(std::move(core)), downstream_(std::move(downstream)), wantsInitial_(wantsInitial) {}

        void request(Demand demand) override {
            bool deliverInitial = false;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_) return;
                demand_ = demand_ + demand;
                if (wantsInitial_ && !demand_.isNone()) {
                    wantsInitial_ = false;
                    deliverInitial = true;
                }
            }
            if (!deliverInitial) return;
            auto core = core_.lock();
            if (!core || !core->initial_) return;
            if (auto value = core->initial_()) offer(*value, /*initial=*/true);
        }

        void cancel() override {
            Downstream released;
            {
                std::lock_guard lock(mutex_);
                released = std::move(downstream_);
                downstream_ = nullptr;
            }
            if (auto core = core_.lock()) core->remove(this);
        }

        // Delivers within the demand; drops the value otherwise.
        void offer(const Output& value, bool initial = false) {
            Downstream target;
            {
                std::lock_guard lock(mutex_);
                if (!downstream_ || demand_.isNone()) return;
                // A send that overtakes the first demand's current value would
                // arrive first; the current value is then stale and skipped.
                if (!initial) wantsInitial_ = false;
                demand_ = demand_ - 1;
                target = downstream_;
            }
            const Demand more = target->receive(value);
            if (!more.isNone()) {
                std::lock_guard lock(mutex_);
                if (downstream_) demand_ = demand_ + more;
            }
        }

        void complete(const Completion<Failure>& completion) {
            Downstream target;
            {
                std::lock_guard lock(mutex_);
                target = std::move(downstream_);
                downstream_ = nullptr;
            }
            if (target) target->receive(completion);
        }

    private:
        std::weak_ptr<SubjectCore> core_;
        std::mutex mutex_;
        Downstream downstream_;
        Demand demand_ = Demand::none();
        bool wantsInitial_;
    };

    void subscribe(Downstream subscriber) {
        std::shared_ptr<Conduit> conduit;
        std::optional<Completion<Failure>> completed;
        {
            std::lock_guard lock(mutex_);
            completed = completion_;
            // A late subscriber gets only the completion, never a current value.
            conduit = std::make_shared<Conduit>(this->weak_from_this(), subscriber, initial_ != nullptr && !completed);
            if (!completed) {
                auto next = std::make_shared<Conduits>(*conduits_);
                next->push_back(conduit);
                conduits_ = std::move(next);
            }
        }
        subscriber->receive(std::static_pointer_cast<Subscription>(conduit));
        if (completed) conduit->complete(*completed);
    }

    // Returns false (and delivers nothing) once completed.
    bool send(const Output& value) {
        std::shared_ptr<const Conduits> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return false;
            snapshot = conduits_;
        }
        for (const auto& conduit : *snapshot) conduit->offer(value);
        return true;
    }

    void sendCompletion(const Completion<Failure>& completion) {
        std::shared_ptr<const Conduits> taken;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return;
            completion_ = completion;
            taken = std::exchange(conduits_, std::make_shared<const Conduits>());
        }
        for (const auto& conduit : *taken) conduit->complete(completion);
    }

    bool isCompleted() const {
        std::lock_guard lock(mutex_);
        return completion_.has_value();
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return conduits_->size();
    }

private:
    void remove(const Conduit* conduit) {
        std::shared_ptr<const Conduits> released;
        std::lock_guard lock(mutex_);
        auto it = std::find_if(conduits_->begin(), conduits_->end(), [&](const auto& c) { return c.get() == conduit; });
        if (it == conduits_->end()) return;
        auto next = std::make_shared<Conduits>();
        next->reserve(conduits_->size() - 1);
        for (const auto& c : *conduits_) {
            if (c.get() != conduit) next->push_back(c);
        }
        released = std::exchange(conduits_, std::move(next));
    }

    using Conduits = std::vector<std::shared_ptr<Conduit>>;

    InitialValue initial_;
    mutable std::mutex mutex_;
    // Copied on write: a send shares the current list with one reference-count increment.
    std::shared_ptr<const Conduits> conduits_ = std::make_shared<const Conduits>();
    std::optional<Completion<Failure>> completion_;
};

}  // namespace nvk::detail
