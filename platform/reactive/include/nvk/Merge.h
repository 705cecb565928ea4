#pragma once
// Several publishers into one:
//
//   merge(a, b, ...)   the values of all, as they come (same types)
//   flatMap(p, f)      subscribes to f(v) for every value v of p (no limit
//                      on how many at once) and passes on their values
//
// The result finishes when every source (and, for flatMap, p) has
// finished; the first failure ends it and cancels the rest. Sources are
// read with unlimited demand; values beyond the subscriber's demand wait,
// in order, until it asks for more. Values are delivered on the thread
// that sends them (or that asks for more); no lock is held meanwhile.

#include "nvk/Publisher.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {

template <class Output, class Failure>
class MergeCore final : public Subscription, public std::enable_shared_from_this<MergeCore<Output, Failure>> {
public:
    explicit MergeCore(SubscriberPtr<Output, Failure> down) : downstream_(std::move(down)) {}

    // One per source: forwards into the core.
    class Source final : public Subscriber<Output, Failure> {
    public:
        explicit Source(std::shared_ptr<MergeCore> core) : core_(std::move(core)) {}
        void receive(std::shared_ptr<Subscription> subscription) override {
            if (core_->adopt(subscription)) {
                subscription->request(Demand::unlimited());
            } else {
                subscription->cancel();
            }
        }
        Demand receive(const Output& value) override {
            core_->deliver(value);
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override { core_->sourceEnded(completion); }

    private:
        std::shared_ptr<MergeCore> core_;
    };

    // Announces one more source before it is subscribed.
    void addSource() {
        std::lock_guard lock(mutex_);
        ++active_;
    }
    template <Publisher P>
    void subscribeSource(const P& publisher) {
        addSource();
        publisher.subscribe(std::make_shared<Source>(this->shared_from_this()));
    }
    // No sources other than those announced will come.
    void closeSources() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        drain();
    }
    // flatMap's outer subscription, cancelled with the rest.
    bool adopt(const std::shared_ptr<Subscription>& subscription) {
        std::lock_guard lock(mutex_);
        if (!downstream_) return false;
        subscriptions_.push_back(subscription);
        return true;
    }

    void deliver(const Output& value) {
        {
            std::lock_guard lock(mutex_);
            if (!downstream_) return;
            buffer_.push_back(value);
        }
        drain();
    }

    void sourceEnded(const Completion<Failure>& completion) {
        if (completion.isFailure()) {
            fail(completion);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        drain();
    }

    void fail(const Completion<Failure>& failure) {
        SubscriberPtr<Output, Failure> down;
        std::vector<std::shared_ptr<Subscription>> others;
        std::deque<Output> dropped;
        {
            std::lock_guard lock(mutex_);
            down = std::move(downstream_);
            downstream_ = nullptr;
            others.swap(subscriptions_);
            dropped.swap(buffer_);
        }
        for (auto& s : others) s->cancel();
        if (down) down->receive(failure);
    }

    void request(Demand demand) override {
        {
            std::lock_guard lock(mutex_);
            if (!downstream_) return;
            demand_ = demand_ + demand;
        }
        drain();
    }

    void cancel() override {
        SubscriberPtr<Output, Failure> down;
        std::vector<std::shared_ptr<Subscription>> all;
        std::deque<Output> dropped;
        {
            std::lock_guard lock(mutex_);
            down = std::move(downstream_);
            downstream_ = nullptr;
            all.swap(subscriptions_);
            dropped.swap(buffer_);
        }
        for (auto& s : all) s->cancel();
    }

private:
    // Delivers what is buffered within the demand; one drain at a time, so
    // values keep their order even when a delivery sends re-entrantly.
    void drain() {
        std::unique_lock lock(mutex_);
        if (draining_) return;
        draining_ = true;
        while (downstream_ && !buffer_.empty() && !demand_.isNone()) {
            demand_ = demand_ - 1;
            Output value = std::move(buffer_.front());
            buffer_.pop_front();
            auto down = downstream_;
            lock.unlock();
            const Demand more = down->receive(value);
            lock.lock();
            demand_ = demand_ + more;
        }
        draining_ = false;
        if (!downstream_ || !closed_ || active_ > 0 || !buffer_.empty()) return;
        auto down = std::move(downstream_);
        downstream_ = nullptr;
        subscriptions_.clear();
        lock.unlock();
        down->receive(Completion<Failure>::finished());
    }

    std::mutex mutex_;
    SubscriberPtr<Output, Failure> downstream_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::deque<Output> buffer_;
    Demand demand_ = Demand::none();
    std::size_t active_ = 0;
    bool closed_ = false;
    bool draining_ = false;
};

}  // namespace detail

template <Publisher... Ps>
class Merge {
    using First = std::tuple_element_t<0, std::tuple<Ps...>>;

public:
    using Output = typename First::Output;
    using Failure = typename First::Failure;

    explicit Merge(Ps... publishers) : publishers_(std::move(publishers)...) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<detail::MergeCore<Output, Failure>>(subscriber);
        subscriber->receive(std::static_pointer_cast<Subscription>(core));
        std::apply([&](const auto&... p) { (core->subscribeSource(p), ...); }, publishers_);
        core->closeSources();
    }

private:
    std::tuple<Ps...> publishers_;
};

template <Publisher P, Publisher... More>
    requires(sizeof...(More) > 0 && ((std::is_same_v<typename P::Output, typename More::Output> &&
                                      std::is_same_v<typename P::Failure, typename More::Failure>) && ...))
Merge<P, More...> merge(P first, More... more) {
    return Merge<P, More...>(std::move(first), std::move(more)...);
}

template <Publisher Up, class F>
class FlatMap {
public:
    using Inner = std::decay_t<std::invoke_result_t<const F&, const typename Up::Output&>>;
    using Output = typename Inner::Output;
    using Failure = typename Up::Failure;
    static_assert(std::is_same_v<typename Inner::Failure, Failure>, "flatMap: the inner publishers fail as the outer one does");

    FlatMap(Up upstream, F transform) : upstream_(std::move(upstream)), transform_(std::move(transform)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<detail::MergeCore<Output, Failure>>(subscriber);
        subscriber->receive(std::static_pointer_cast<Subscription>(core));
        upstream_.subscribe(std::make_shared<Outer>(core, transform_));
    }

private:
    using Core = detail::MergeCore<Output, Failure>;
    class Outer final : public Subscriber<typename Up::Output, Failure> {
    public:
        Outer(std::shared_ptr<Core> core, F f) : core_(std::move(core)), f_(std::move(f)) {}
        void receive(std::shared_ptr<Subscription> subscription) override {
            if (core_->adopt(subscription)) {
                subscription->request(Demand::unlimited());
            } else {
                subscription->cancel();
            }
        }
        Demand receive(const typename Up::Output& value) override {
            core_->subscribeSource(f_(value));
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override {
            if (completion.isFailure()) {
                core_->fail(completion);
            } else {
                core_->closeSources();
            }
        }

    private:
        std::shared_ptr<Core> core_;
        F f_;
    };

    Up upstream_;
    F transform_;
};

template <Publisher P, class F>
    requires std::is_invocable_v<const F&, const typename P::Output&>
FlatMap<P, F> flatMap(P publisher, F transform) {
    return FlatMap<P, F>(std::move(publisher), std::move(transform));
}

}  // namespace nvk
