/*
 * Values flow from the upstream into a SubjectFeeder, which sends them to a subject, and the
 * subject passes them to whoever is attached. Multicast leaves the start to its caller:
 * subscribing touches the subject alone, while connect() makes the feeder and returns its token.
 * Autoconnect wraps such a connectable and counts subscribers in a shared State, connecting when
 * the count goes from 0 to 1 and cancelling when it returns to 0. The first subscriber is attached
 * before connecting, and mutexes are released before calling subscriptions or publishers, which
 * may call back synchronously.
 */
#pragma once
// Sharing one upstream subscription among many subscribers.
//
//   multicast(p, subject)  subscribers attach to the subject; connect()
//                          subscribes the subject to p (unlimited demand)
//                          and returns the token that ends it
//   autoconnect(c)         connects c when its first subscriber arrives
//                          and cancels the connection when the last one
//                          has gone (cancelled or completed); a later
//                          subscriber connects again
//
// A connectable publisher is a publisher with `AnyCancellable connect()
// const`. Copies of a Multicast or an Autoconnect share their state.

#include "nvk/AnyCancellable.h"
#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace nvk {

template <class C>
concept ConnectablePublisher = Publisher<C> && requires(const C& c) {
    { c.connect() } -> std::same_as<AnyCancellable>;
};

namespace detail {
// Feeds one upstream into a subject.
template <class Subject, class Failure>
class SubjectFeeder final : public Subscriber<typename Subject::Output, Failure>, public Cancellable {
public:
    explicit SubjectFeeder(Subject subject) : subject_(std::move(subject)) {}
    void receive(std::shared_ptr<Subscription> subscription) override {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_ && !subscription_) {
                subscription_ = subscription;
                // Clearing the local pointer marks the subscription as accepted; one still set
                // below was refused, because of an earlier cancel() or a subscription already
                // held.
                subscription = nullptr;
            }
        }
        if (subscription) {
            subscription->cancel();
            return;
        }
        std::shared_ptr<Subscription> current;
        {
            std::lock_guard lock(mutex_);
            // Read again under the lock because cancel() may have run since the block above; it
            // then leaves null here and nothing is requested. The request itself is made unlocked,
            // as the upstream may complete inside it and receive(completion) takes mutex_.
            current = subscription_;
        }
        if (current) current->request(Demand::unlimited());
    }
    Demand receive(const typename Subject::Output& value) override {
        subject_.send(value);
        return Demand::none();
    }
    void receive(const Completion<Failure>& completion) override {
        {
            std::lock_guard lock(mutex_);
            subscription_ = nullptr;
        }
        subject_.sendCompletion(completion);
    }
    void cancel() override {
        std::shared_ptr<Subscription> subscription;
        {
            std::lock_guard lock(mutex_);
            // The flag outlives this call, so a subscription that arrives after cancellation is
            // refused. Moving subscription_ out makes a second cancel() do nothing.
            cancelled_ = true;
            subscription = std::move(subscription_);
        }
        if (subscription) subscription->cancel();
    }

private:
    Subject subject_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<Subscription> subscription_;
};
}  // namespace detail

template <Publisher Up, Publisher Subject>
    requires std::is_same_v<typename Up::Output, typename Subject::Output> &&
             std::is_same_v<typename Up::Failure, typename Subject::Failure>
class Multicast {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;

    Multicast(Up upstream, Subject subject) : upstream_(std::move(upstream)), subject_(std::move(subject)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { subject_.subscribe(std::move(subscriber)); }

    // Each call makes a new feeder, so two live connections to one upstream send its values into
    // the subject twice. If the upstream completes during subscribe(), the returned token finds no
    // subscription left to cancel.
    AnyCancellable connect() const {
        auto feeder = std::make_shared<detail::SubjectFeeder<Subject, Failure>>(subject_);
        AnyCancellable token(std::static_pointer_cast<Cancellable>(feeder));
        upstream_.subscribe(feeder);
        return token;
    }

private:
    Up upstream_;
    Subject subject_;
};

template <Publisher P, Publisher Subject>
Multicast<P, Subject> multicast(P publisher, Subject subject) {
    return Multicast<P, Subject>(std::move(publisher), std::move(subject));
}

template <ConnectablePublisher C>
class Autoconnect {
public:
    using Output = typename C::Output;
    using Failure = typename C::Failure;

    explicit Autoconnect(C connectable) : state_(std::make_shared<State>(std::move(connectable))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        bool first;
        {
            std::lock_guard lock(state_->mutex);
            // Counted before attaching, so that a subscriber that ends at once lowers a count that
            // includes it; from 0 the unsigned count would wrap.
            first = state_->subscribers++ == 0;
        }
        // Attached before connect(), or values the upstream sends synchronously while connecting
        // would miss this subscriber.
        state_->connectable.subscribe(std::make_shared<Inner>(std::move(subscriber), state_));
        if (!first) return;
        auto connection = state_->connectable.connect();
        // Cancelled after the lock: a connection's cancellation may call
        // back into this publisher.
        AnyCancellable replaced;
        {
            std::lock_guard lock(state_->mutex);
            // The last subscriber may have left already.
            if (state_->subscribers > 0) {
                replaced = std::exchange(state_->connection, std::move(connection));
                connection = AnyCancellable();
            }
        }
        // Ends the new connection if everyone left during connect(): the count went 1 to 0 and
        // release() found no stored token to cancel. Otherwise the token was emptied above and the
        // stored connection stays.
        connection.cancel();
    }

private:
    struct State {
        explicit State(C c) : connectable(std::move(c)) {}
        C connectable;
        std::mutex mutex;
        std::size_t subscribers = 0;
        AnyCancellable connection;

        // Runs once per counted subscriber. With two, the first call goes 2 to 1 and returns; the
        // second reaches 0, takes the connection out and cancels it unlocked.
        void release() {
            AnyCancellable ending;
            {
                std::lock_guard lock(mutex);
                if (--subscribers > 0) return;
                ending = std::move(connection);
                connection = AnyCancellable();
            }
            ending.cancel();
        }
    };

    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, std::shared_ptr<State> state) : Base(std::move(down)), state_(std::move(state)) {}
        using Base::receive;
        Demand receive(const Output& value) override { return this->emit(value); }

    protected:
        void didEnd() override {
            std::shared_ptr<State> state;
            {
                std::lock_guard lock(this->mutex_);
                // Taking the pointer out means a repeated call finds null, so one subscriber is
                // never subtracted twice.
                state = std::move(state_);
            }
            if (state) state->release();
        }

    private:
        // Keeps the connectable and its connection alive while this subscriber is active, even if
        // every Autoconnect copy is gone.
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

template <ConnectablePublisher C>
Autoconnect<C> autoconnect(C connectable) {
    return Autoconnect<C>(std::move(connectable));
}

}  // namespace nvk
