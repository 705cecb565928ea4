#pragma once
// combineLatest(a, b), (a, b, c), (a, b, c, d): tuples of the latest value
// of each source, in argument order.
//
// - Nothing is emitted until every source has produced a value; after
//   that, every value of any source emits one tuple.
// - The result finishes only when every source has finished; the first
//   failure ends it at once and cancels the other sources. A source whose
//   subscription arrives after that (it was still being subscribed when
//   another failed) is cancelled as it arrives.
// - Sources are read with unlimited demand and only their latest values
//   are kept. When the subscriber has no demand, the newest combination
//   waits and is emitted once on its next request (older ones are not
//   queued).
//
// - Delivery is serial, whatever thread each source sends on: the
//   subscriber gets one call at a time, in the order the combinations were
//   made (the completion last). A call is made on a sending thread with no
//   lock held; a combination made while another is being delivered (by
//   another thread, or re-entrantly from the subscriber's own receive)
//   waits in a queue, and the thread that is delivering hands it over
//   once the current call returns. So a send may return before its
//   combination has been delivered, and a thread that delivers keeps
//   delivering while others keep sending.
//
// One emission copies each latest value once (O(n) for n sources). The
// queue holds only combinations the subscriber has demand for.
//
// detail::CombineLatestCore is shared with the collection form
// (nvk/CombineLatestMany.h in the publisher utilities).

#include "nvk/Publisher.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {

template <class Output, class Failure>
class CombineLatestCore : public Subscription, public std::enable_shared_from_this<CombineLatestCore<Output, Failure>> {
public:
    CombineLatestCore(SubscriberPtr<Output, Failure> down, std::size_t count)
        : downstream_(std::move(down)), has_(count, false), subscriptions_(count), count_(count) {}

    // A source's subscriber: forwards into the core under its index. One
    // class per value type and core, not per source (`Core::store` finds the
    // slot by index): a ten-way combine of one value type instantiates one
    // subscriber, not ten.
    template <class In, class Core>
    class Source final : public Subscriber<In, Failure> {
    public:
        Source(std::shared_ptr<Core> core, std::size_t index) : core_(std::move(core)), index_(index) {}
        void receive(std::shared_ptr<Subscription> subscription) override { core_->adopt(index_, std::move(subscription)); }
        Demand receive(const In& value) override {
            core_->received(index_, [&] { core_->store(index_, value); });
            return Demand::none();
        }
        void receive(const Completion<Failure>& completion) override { core_->ended(completion); }

    private:
        std::shared_ptr<Core> core_;
        std::size_t index_;
    };

    // A subscription that arrives once the end is decided (a failure, every
    // source finished, or the subscriber's cancel) is cancelled, never kept:
    // the sources held then have already been let go, and the end may still
    // be on its way to the subscriber.
    void adopt(std::size_t index, std::shared_ptr<Subscription> subscription) {
        bool kept = false;
        {
            std::lock_guard lock(mutex_);
            if (downstream_ && !completion_) {
                subscriptions_[index] = subscription;
                kept = true;
            }
        }
        if (kept) {
            subscription->request(Demand::unlimited());
        } else {
            subscription->cancel();
        }
    }

    template <class Store>
    void received(std::size_t index, const Store& store) {
        std::unique_lock lock(mutex_);
        if (!downstream_ || completion_) return;
        store();
        if (!has_[index]) {
            has_[index] = true;
            ++ready_;
        }
        if (ready_ < count_) return;
        if (demand_.isNone()) {
            pending_ = true;
            return;
        }
        combineLocked();
        deliver(lock);
    }

    void ended(const Completion<Failure>& completion) {
        std::vector<std::shared_ptr<Subscription>> others;
        {
            std::lock_guard lock(mutex_);
            if (!downstream_ || completion_) return;
            if (completion.isFinished() && ++finished_ < count_) return;
            completion_.emplace(completion);
            others.swap(subscriptions_);
        }
        if (completion.isFailure()) {
            for (auto& s : others) {
                if (s) s->cancel();
            }
        }
        std::unique_lock lock(mutex_);
        deliver(lock);
    }

    void request(Demand demand) override {
        std::unique_lock lock(mutex_);
        if (!downstream_) return;
        demand_ = demand_ + demand;
        if (!pending_ || demand_.isNone() || completion_) return;
        combineLocked();
        deliver(lock);
    }

    void cancel() override {
        SubscriberPtr<Output, Failure> down;
        std::vector<std::shared_ptr<Subscription>> all;
        decltype(queued_) dropped;
        {
            std::lock_guard lock(mutex_);
            down = std::move(downstream_);
            downstream_ = nullptr;
            dropped.swap(queued_);
            all.swap(subscriptions_);
        }
        for (auto& s : all) {
            if (s) s->cancel();
        }
    }

protected:
    // The combination of the latest values; called with the lock held once
    // every source has a value.
    virtual Output snapshot() const = 0;

private:
    // Queues the combination of the latest values for one unit of demand
    // (called with the lock held once every source has a value).
    void combineLocked() {
        pending_ = false;
        demand_ = demand_ - 1;
        queued_.push_back(snapshot());
    }

    // Hands what is queued to the subscriber, one call at a time, then the
    // completion once nothing is queued. Called with the lock held; returns
    // at once when a delivery is under way, on this thread further up or
    // on another one: that delivery takes what was queued.
    void deliver(std::unique_lock<std::mutex>& lock) {
        if (delivering_) return;
        delivering_ = true;
        while (downstream_) {
            if (!queued_.empty()) {
                Output out = std::move(queued_.front());
                queued_.pop_front();
                auto down = downstream_;
                lock.unlock();
                const Demand more = down->receive(out);
                lock.lock();
                demand_ = demand_ + more;
                if (pending_ && !demand_.isNone() && !completion_) combineLocked();
                continue;
            }
            if (!completion_) break;
            auto down = std::move(downstream_);
            downstream_ = nullptr;
            const Completion<Failure> completion = *completion_;
            lock.unlock();
            down->receive(completion);
            lock.lock();
        }
        delivering_ = false;
    }

    mutable std::mutex mutex_;
    SubscriberPtr<Output, Failure> downstream_;
    std::vector<bool> has_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::size_t count_;
    std::size_t ready_ = 0;
    std::size_t finished_ = 0;
    Demand demand_ = Demand::none();
    bool pending_ = false;  // a combination waits for demand
    std::deque<Output> queued_;
    std::optional<Completion<Failure>> completion_;
    bool delivering_ = false;
};

template <class Failure, class... Ins>
class CombineLatestTupleCore final : public CombineLatestCore<std::tuple<Ins...>, Failure> {
    using Base = CombineLatestCore<std::tuple<Ins...>, Failure>;

public:
    using Base::Base;

    // Writes `value` to slot `index` (with the lock held); only slots of
    // that value type can match.
    template <class V>
    void store(std::size_t index, const V& value) {
        storeAt(index, value, std::index_sequence_for<Ins...>());
    }

private:
    template <class V, std::size_t... I>
    void storeAt(std::size_t index, const V& value, std::index_sequence<I...>) {
        ((index == I ? storeIfSame<I>(value) : void()), ...);
    }
    template <std::size_t I, class V>
    void storeIfSame(const V& value) {
        if constexpr (std::is_same_v<std::tuple_element_t<I, std::tuple<Ins...>>, V>) std::get<I>(latest_) = value;
    }

    std::tuple<Ins...> snapshot() const override {
        return std::apply([](const auto&... latest) { return std::tuple<Ins...>(*latest...); }, latest_);
    }
    std::tuple<std::optional<Ins>...> latest_;
};

}  // namespace detail

template <Publisher... Ps>
    requires(sizeof...(Ps) >= 2)
class CombineLatest {
    using First = std::tuple_element_t<0, std::tuple<Ps...>>;

public:
    using Output = std::tuple<typename Ps::Output...>;
    using Failure = typename First::Failure;
    static_assert((std::is_same_v<typename Ps::Failure, Failure> && ...), "combineLatest: every source fails alike");

    explicit CombineLatest(Ps... publishers) : publishers_(std::move(publishers)...) {}

    const std::tuple<Ps...>& sources() const noexcept { return publishers_; }

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        subscribeSources(std::move(subscriber), std::index_sequence_for<Ps...>());
    }

private:
    using Core = detail::CombineLatestTupleCore<Failure, typename Ps::Output...>;

    template <std::size_t... I>
    void subscribeSources(SubscriberPtr<Output, Failure> subscriber, std::index_sequence<I...>) const {
        auto core = std::make_shared<Core>(subscriber, sizeof...(Ps));
        subscriber->receive(std::static_pointer_cast<Subscription>(core));
        (std::get<I>(publishers_)
             .subscribe(std::make_shared<typename Core::template Source<typename Ps::Output, Core>>(core, I)),
         ...);
    }

    std::tuple<Ps...> publishers_;
};

template <Publisher A, Publisher B>
CombineLatest<A, B> combineLatest(A a, B b) {
    return CombineLatest<A, B>(std::move(a), std::move(b));
}
template <Publisher A, Publisher B, Publisher C>
CombineLatest<A, B, C> combineLatest(A a, B b, C c) {
    return CombineLatest<A, B, C>(std::move(a), std::move(b), std::move(c));
}
template <Publisher A, Publisher B, Publisher C, Publisher D>
CombineLatest<A, B, C, D> combineLatest(A a, B b, C c, D d) {
    return CombineLatest<A, B, C, D>(std::move(a), std::move(b), std::move(c), std::move(d));
}

}  // namespace nvk
