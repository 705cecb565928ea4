#pragma once
// The asynchronous values view of a publisher (the original's `.values`):
// an asynchronous sequence whose every iterator is a new subscription.
//
//   auto it = values(subject).makeAsyncIterator();   // subscribes here
//   while (auto v = co_await it.next()) use(*v);
//
// The iterator subscribes when it is made, with unlimited demand, and
// buffers what arrives without limit until the consumer takes it, so no
// value sent after makeAsyncIterator() is lost even when the consumer is
// not waiting at that moment. The publisher's completion ends the
// iteration after the buffered values (a failure is thrown once, for
// publishers that can fail). Dropping the iterator, or cancelling the
// task that iterates, cancels the subscription.
//
// Threading: values are buffered on the sending thread; the iterator
// belongs to one consumer task at a time.

#include "nvk/AsyncStream.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Error.h"
#include "nvk/Publisher.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

template <class Failure>
ErrorPtr completionError(const Failure& failure) {
    if constexpr (std::is_convertible_v<Failure, ErrorPtr>) {
        return failure;
    } else if constexpr (std::is_base_of_v<Error, Failure>) {
        return failure.clone();
    } else {
        return makeError(failure);
    }
}

template <class Output, class Failure, class Stream>
class ValuesSubscriber final : public Subscriber<Output, Failure> {
public:
    explicit ValuesSubscriber(typename Stream::Continuation continuation) : continuation_(std::move(continuation)) {}

    void receive(std::shared_ptr<Subscription> subscription) override {
        bool refuse = false;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || subscription_) {
                refuse = true;
            } else {
                subscription_ = subscription;
            }
        }
        if (refuse) {
            subscription->cancel();
            return;
        }
        subscription->request(Demand::unlimited());
    }
    Demand receive(const Output& value) override {
        continuation_.yield(value);
        return Demand::none();
    }
    void receive(const Completion<Failure>& completion) override {
        {
            std::lock_guard lock(mutex_);
            subscription_ = nullptr;
        }
        if constexpr (std::is_same_v<Failure, Never>) {
            continuation_.finish();
        } else {
            if (completion.isFailure()) {
                continuation_.finish(completionError(completion.error()));
            } else {
                continuation_.finish();
            }
        }
    }
    void cancelSubscription() {
        std::shared_ptr<Subscription> subscription;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            subscription = std::move(subscription_);
        }
        if (subscription) subscription->cancel();
    }

private:
    typename Stream::Continuation continuation_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<Subscription> subscription_;
};

}  // namespace detail

template <Publisher P>
class PublisherValues {
public:
    using Output = typename P::Output;
    using Failure = typename P::Failure;
    using Stream = std::conditional_t<std::is_same_v<Failure, Never>, AsyncStream<Output>, AsyncThrowingStream<Output>>;
    using Element = Output;

    explicit PublisherValues(P publisher) : publisher_(std::move(publisher)) {}

    class Iterator {
    public:
        auto next() { return stream_.next(); }

    private:
        friend class PublisherValues;
        explicit Iterator(Stream s) : stream_(std::move(s)) {}
        Stream stream_;
    };

    Iterator makeAsyncIterator() const {
        auto made = Stream::makeStream();
        auto subscriber = std::make_shared<detail::ValuesSubscriber<Output, Failure, Stream>>(made.continuation);
        made.continuation.setOnTermination([subscriber](StreamTermination) { subscriber->cancelSubscription(); });
        publisher_.subscribe(subscriber);
        return Iterator(std::move(made.stream));
    }

private:
    P publisher_;
};

template <Publisher P>
PublisherValues<P> values(P publisher) {
    return PublisherValues<P>(std::move(publisher));
}

}  // namespace nvk
