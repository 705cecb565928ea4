#pragma once
// A subject that holds a current value: a new subscriber receives the value
// current at its first demand, then every later send; value() reads it.
// send() stores the value, then delivers it like PassthroughSubject.
//
// A handle: copies are the same subject. Reading and storing the value are
// each atomic, but the subject does not order concurrent senders against
// one another (as the original it is not thread-safe by itself: callers
// that send from several threads serialise the sends). Delivery is
// synchronous on the sending thread with no lock held, so subscribers may
// send again re-entrantly.
//
// After the completion, sends are ignored (the value no longer changes)
// and a late subscriber receives only the completion.

#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Publisher.h"
#include "nvk/detail/SubjectCore.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace nvk {

template <class OutputT, class FailureT = Never>
class CurrentValueSubject {
public:
    using Output = OutputT;
    using Failure = FailureT;

    explicit CurrentValueSubject(Output initial)
        : value_(std::move(initial)),
          core_(std::make_shared<Core>([value = value_]() -> std::optional<Output> { return value.value(); })) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { core_->subscribe(std::move(subscriber)); }

    Output value() const { return value_.value(); }

    void send(const Output& value) const {
        if (core_->isCompleted()) return;
        value_.withLock([&](Output& stored) { stored = value; });
        core_->send(value);
    }
    // The original's `value` setter: the same as send.
    void setValue(const Output& value) const { send(value); }

    void sendCompletion(const Completion<Failure>& completion) const { core_->sendCompletion(completion); }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

    friend bool operator==(const CurrentValueSubject& a, const CurrentValueSubject& b) noexcept { return a.core_ == b.core_; }

private:
    using Core = detail::SubjectCore<Output, Failure>;
    OSAllocatedUnfairLock<Output> value_;
    std::shared_ptr<Core> core_;
};

}  // namespace nvk
