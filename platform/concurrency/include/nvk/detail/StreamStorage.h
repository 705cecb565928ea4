#pragma once
// Internal: the buffer shared by an asynchronous stream's consumer side and
// its continuations. One mutex guards everything; the termination callback
// and consumer resumptions run after it is released.

#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Error.h"
#include "nvk/detail/TaskContext.h"

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace nvk {

// What happens to values the consumer has not taken yet.
class StreamBufferingPolicy {
public:
    enum class Kind { unbounded, bufferingOldest, bufferingNewest };

    static StreamBufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Keeps the first n values; a value yielded into a full buffer is dropped.
    static StreamBufferingPolicy bufferingOldest(std::size_t n) { return {Kind::bufferingOldest, n}; }
    // Keeps the last n values; a full buffer drops its oldest value.
    static StreamBufferingPolicy bufferingNewest(std::size_t n) { return {Kind::bufferingNewest, n}; }

    Kind kind() const noexcept { return kind_; }
    std::size_t limit() const noexcept { return limit_; }

private:
    StreamBufferingPolicy(Kind k, std::size_t n) : kind_(k), limit_(n) {}
    Kind kind_;
    std::size_t limit_;
};

// The outcome of a yield.
template <class T>
class StreamYieldResult {
public:
    // Buffered (or handed straight to a waiting consumer); `remaining` is
    // the free buffer space left, INT64_MAX for an unbounded buffer.
    struct Enqueued {
        std::int64_t remaining;
    };
    // The buffer was full: `value` is the value that was thrown away (the
    // yielded one under bufferingOldest, the oldest buffered one under
    // bufferingNewest).
    struct Dropped {
        T value;
    };
    // The stream had already terminated; the value was discarded.
    struct Terminated {};

    using Case = std::variant<Enqueued, Dropped, Terminated>;
    explicit StreamYieldResult(Case c) : case_(std::move(c)) {}

    const Case& value() const noexcept { return case_; }
    bool isEnqueued() const noexcept { return case_.index() == 0; }
    bool isDropped() const noexcept { return case_.index() == 1; }
    bool isTerminated() const noexcept { return case_.index() == 2; }
    // INT64_MIN unless enqueued.
    std::int64_t remaining() const noexcept {
        return isEnqueued() ? std::get<0>(case_).remaining : std::numeric_limits<std::int64_t>::min();
    }
    const T* dropped() const noexcept { return isDropped() ? &std::get<1>(case_).value : nullptr; }

private:
    Case case_;
};

// Why a stream terminated, passed to its termination callback.
class StreamTermination {
public:
    enum class Kind { finished, cancelled };
    static StreamTermination finished(ErrorPtr error = nullptr) { return {Kind::finished, std::move(error)}; }
    static StreamTermination cancelled() { return {Kind::cancelled, nullptr}; }

    Kind kind() const noexcept { return kind_; }
    bool isFinished() const noexcept { return kind_ == Kind::finished; }
    bool isCancelled() const noexcept { return kind_ == Kind::cancelled; }
    // The error a throwing stream was finished with, else null.
    const ErrorPtr& error() const noexcept { return error_; }

private:
    StreamTermination(Kind k, ErrorPtr e) : kind_(k), error_(std::move(e)) {}
    Kind kind_;
    ErrorPtr error_;
};

namespace detail {

template <class T>
class StreamStorage {
public:
    using YieldResult = StreamYieldResult<T>;
    using TerminationHandler = std::function<void(StreamTermination)>;

    struct Waiter {
        std::coroutine_handle<> handle;
        TaskContext* ctx = nullptr;
        std::optional<T> value;
        ErrorPtr error;
    };

    explicit StreamStorage(StreamBufferingPolicy policy) : policy_(policy) {}

    YieldResult yield(T value) {
        Waiter* waiter = nullptr;
        std::optional<YieldResult> result;
        {
            std::lock_guard lock(mutex_);
            if (terminated_) return YieldResult(typename YieldResult::Terminated{});
            const auto limit = policy_.limit();
            if (waiter_) {
                waiter = std::exchange(waiter_, nullptr);
                waiter->value.emplace(std::move(value));
                result.emplace(typename YieldResult::Enqueued{remainingAfter(0)});
            } else if (policy_.kind() == StreamBufferingPolicy::Kind::unbounded || buffer_.size() < limit) {
                buffer_.push_back(std::move(value));
                result.emplace(typename YieldResult::Enqueued{remainingAfter(buffer_.size())});
            } else if (policy_.kind() == StreamBufferingPolicy::Kind::bufferingOldest || limit == 0) {
                result.emplace(typename YieldResult::Dropped{std::move(value)});
            } else {
                T oldest = std::move(buffer_.front());
                buffer_.pop_front();
                buffer_.push_back(std::move(value));
                result.emplace(typename YieldResult::Dropped{std::move(oldest)});
            }
        }
        if (waiter) scheduleResume(waiter->ctx, waiter->handle);
        return std::move(*result);
    }

    // Ends the stream after the buffered values (a throwing stream then
    // throws `error` once). Does nothing once terminated.
    void finish(ErrorPtr error) {
        Waiter* waiter = nullptr;
        TerminationHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (terminated_) return;
            terminated_ = true;
            error_ = error;
            finishError_ = error;
            handler = std::move(onTermination_);
            onTermination_ = nullptr;
            if (waiter_) {
                waiter = std::exchange(waiter_, nullptr);
                waiter->error = std::exchange(error_, nullptr);
            }
        }
        if (waiter) scheduleResume(waiter->ctx, waiter->handle);
        if (handler) handler(StreamTermination::finished(std::move(error)));
    }

    // The consumer went away (its task was cancelled, or every consumer
    // handle was dropped). Buffered values stay readable unless dropped.
    void cancel(bool dropBuffer) {
        Waiter* waiter = nullptr;
        TerminationHandler handler;
        std::deque<T> discarded;
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            if (dropBuffer) discarded.swap(buffer_);
            if (!terminated_) {
                terminated_ = true;
                terminatedByCancel_ = true;
                notify = true;
                handler = std::move(onTermination_);
                onTermination_ = nullptr;
            }
            waiter = std::exchange(waiter_, nullptr);
        }
        if (waiter) scheduleResume(waiter->ctx, waiter->handle);
        if (notify && handler) handler(StreamTermination::cancelled());
    }

    // Installs the callback; when the stream has already terminated, runs
    // it at once with the reason it terminated.
    void setOnTermination(TerminationHandler handler) {
        TerminationHandler previous;
        {
            std::lock_guard lock(mutex_);
            if (!terminated_) {
                previous = std::exchange(onTermination_, std::move(handler));
                handler = nullptr;
            }
        }
        if (handler) {
            StreamTermination reason = StreamTermination::cancelled();
            {
                std::lock_guard lock(mutex_);
                reason = terminationReason_();
            }
            handler(reason);
        }
    }

    // Consumer side. Takes a buffered value or the end without suspending;
    // returns false when the caller has to wait.
    bool tryTake(Waiter& w) {
        std::lock_guard lock(mutex_);
        return takeLocked(w);
    }
    // Registers the waiter unless a value or the end became available; returns whether it did.
    bool park(Waiter& w) {
        std::lock_guard lock(mutex_);
        if (takeLocked(w)) return false;
        if (waiter_) {
            reportConcurrencyMisuse("Stream misuse: two consumers awaited one stream at the same time; the second sees the end");
            return false;
        }
        waiter_ = &w;
        return true;
    }

private:
    bool takeLocked(Waiter& w) {
        if (!buffer_.empty()) {
            w.value.emplace(std::move(buffer_.front()));
            buffer_.pop_front();
            return true;
        }
        if (terminated_) {
            w.error = std::exchange(error_, nullptr);
            return true;
        }
        return false;
    }
    std::int64_t remainingAfter(std::size_t count) const {
        if (policy_.kind() == StreamBufferingPolicy::Kind::unbounded) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(policy_.limit() - count);
    }
    StreamTermination terminationReason_() const {
        return terminatedByCancel_ ? StreamTermination::cancelled() : StreamTermination::finished(finishError_);
    }

    std::mutex mutex_;
    StreamBufferingPolicy policy_;
    std::deque<T> buffer_;
    bool terminated_ = false;
    bool terminatedByCancel_ = false;
    ErrorPtr error_;
    ErrorPtr finishError_;
    TerminationHandler onTermination_;
    Waiter* waiter_ = nullptr;
};

}  // namespace detail
}  // namespace nvk
