#pragma once
// Internal: the one implementation behind AsyncStream<T> (Throwing =
// false) and AsyncThrowingStream<T> (Throwing = true). See AsyncStream.h
// for the contract.

#include "nvk/Async.h"
#include "nvk/Cancellation.h"
#include "nvk/detail/StreamStorage.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace nvk::detail {

template <class T>
struct StreamProducerToken {
    explicit StreamProducerToken(std::shared_ptr<StreamStorage<T>> s) : storage(std::move(s)) {}
    ~StreamProducerToken() { storage->finish(nullptr); }
    StreamProducerToken(const StreamProducerToken&) = delete;
    StreamProducerToken& operator=(const StreamProducerToken&) = delete;
    std::shared_ptr<StreamStorage<T>> storage;
};

template <class T>
struct StreamConsumerToken {
    explicit StreamConsumerToken(std::shared_ptr<StreamStorage<T>> s) : storage(std::move(s)) {}
    ~StreamConsumerToken() {
        if (storage) storage->cancel(true);
    }
    StreamConsumerToken(const StreamConsumerToken&) = delete;
    StreamConsumerToken& operator=(const StreamConsumerToken&) = delete;
    std::shared_ptr<StreamStorage<T>> storage;
};

template <class T, bool Throwing>
struct StreamUnfold {
    std::function<Async<std::optional<T>>()> produce;
    bool finished = false;
};

template <class T, bool Throwing>
class BasicAsyncStream {
public:
    using Element = T;
    using BufferingPolicy = StreamBufferingPolicy;
    using YieldResult = StreamYieldResult<T>;
    using Termination = StreamTermination;

    // The producer side. Copies share one producer; the stream finishes
    // when the last copy is dropped. Every member is thread-safe and never
    // waits.
    class Continuation {
    public:
        using BufferingPolicy = StreamBufferingPolicy;
        using YieldResult = StreamYieldResult<T>;
        using Termination = StreamTermination;

        YieldResult yield(T value) const { return token_->storage->yield(std::move(value)); }
        // Ends the stream once the consumer has taken the buffered values.
        void finish() const { token_->storage->finish(nullptr); }
        // Throwing streams only: the consumer gets the buffered values, then `error`.
        void finish(ErrorPtr error) const
            requires Throwing
        {
            token_->storage->finish(std::move(error));
        }
        // Runs once, on the terminating thread: at finish(), when the
        // consuming task is cancelled while iterating, or when the consumer
        // side is dropped. Installed after termination, it runs at once.
        void setOnTermination(std::function<void(Termination)> handler) const {
            token_->storage->setOnTermination(std::move(handler));
        }

    private:
        friend class BasicAsyncStream;
        explicit Continuation(std::shared_ptr<StreamProducerToken<T>> t) : token_(std::move(t)) {}
        std::shared_ptr<StreamProducerToken<T>> token_;
    };

    struct MakeStreamResult {
        BasicAsyncStream stream;
        Continuation continuation;
    };

    static MakeStreamResult makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto storage = std::make_shared<StreamStorage<T>>(policy);
        return {BasicAsyncStream(std::make_shared<StreamConsumerToken<T>>(storage)),
                Continuation(std::make_shared<StreamProducerToken<T>>(storage))};
    }

    // The original's init(_:bufferingPolicy:_:): `build` is called at once
    // with the continuation.
    template <class Build>
        requires std::is_invocable_v<Build&, Continuation>
    explicit BasicAsyncStream(Build&& build, BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto made = makeStream(policy);
        consumer_ = std::move(made.stream.consumer_);
        std::invoke(build, std::move(made.continuation));
    }

    // The original's init(unfolding:): each next() awaits `produce` in the
    // consumer's task; an empty optional ends the stream for good.
    static BasicAsyncStream unfolding(std::function<Async<std::optional<T>>()> produce) {
        auto unfold = std::make_shared<StreamUnfold<T, Throwing>>();
        unfold->produce = std::move(produce);
        return BasicAsyncStream(std::move(unfold));
    }

    // Awaiting gives the next element, or an empty optional at the end.
    // A throwing stream finished with an error throws it once, then ends.
    // When the consuming task is cancelled, the stream terminates
    // (callback with `cancelled`) and, after any values still buffered,
    // ends.
    class NextAwaiter {
    public:
        bool await_ready() {
            if (auto* storage = std::get_if<0>(&source_)) {
                auto* ctx = currentTask();
                if (ctx && ctx->isCancelled()) (*storage)->cancel(false);
                return (*storage)->tryTake(waiter_);
            }
            auto& unfold = std::get<1>(source_);
            return unfold->finished;
        }
        // False (go on at once) when an element or the end arrived before
        // the consumer could park.
        bool await_suspend(std::coroutine_handle<> h) {
            if (auto* storage = std::get_if<0>(&source_)) {
                waiter_.handle = h;
                waiter_.ctx = currentTask();
                if (waiter_.ctx) {
                    handlerId_ = waiter_.ctx->addCancellationHandler([s = *storage] { s->cancel(false); });
                }
                return (*storage)->park(waiter_);
            }
            inner_.emplace(std::get<1>(source_)->produce());
            innerAwaiter_.emplace(std::move(*inner_).operator co_await());
            return innerAwaiter_->await_suspend(h);
        }
        std::optional<T> await_resume() {
            if (std::holds_alternative<std::shared_ptr<StreamStorage<T>>>(source_)) {
                if (handlerId_ != 0) waiter_.ctx->removeCancellationHandler(handlerId_);
                if (waiter_.error) {
                    if constexpr (Throwing) waiter_.error->raise();
                }
                return std::move(waiter_.value);
            }
            auto& unfold = std::get<1>(source_);
            if (!innerAwaiter_) return std::nullopt;
            auto value = innerAwaiter_->await_resume();
            if (!value) unfold->finished = true;
            return value;
        }

    private:
        friend class BasicAsyncStream;
        using Source = std::variant<std::shared_ptr<StreamStorage<T>>, std::shared_ptr<StreamUnfold<T, Throwing>>>;
        explicit NextAwaiter(Source s) : source_(std::move(s)) {}
        Source source_;
        typename StreamStorage<T>::Waiter waiter_;
        TaskContext::HandlerId handlerId_ = 0;
        std::optional<Async<std::optional<T>>> inner_;
        std::optional<typename Async<std::optional<T>>::Awaiter> innerAwaiter_;
    };

    // The single consumer: iterate with `while (auto v = co_await it.next())`.
    class Iterator {
    public:
        NextAwaiter next() { return stream_.next(); }

    private:
        friend class BasicAsyncStream;
        explicit Iterator(BasicAsyncStream s) : stream_(std::move(s)) {}
        BasicAsyncStream stream_;
    };

    Iterator makeAsyncIterator() const { return Iterator(*this); }
    NextAwaiter next() const {
        if (consumer_) return NextAwaiter(consumer_->storage);
        return NextAwaiter(unfold_);
    }

private:
    explicit BasicAsyncStream(std::shared_ptr<StreamConsumerToken<T>> c) : consumer_(std::move(c)) {}
    explicit BasicAsyncStream(std::shared_ptr<StreamUnfold<T, Throwing>> u) : unfold_(std::move(u)) {}

    std::shared_ptr<StreamConsumerToken<T>> consumer_;
    std::shared_ptr<StreamUnfold<T, Throwing>> unfold_;
};

}  // namespace nvk::detail
