#pragma once
// A subject that relays each sent value to the subscribers present at the
// time of the send, within their demand (a subscriber without demand
// misses the value; sink() asks for unlimited demand). No replay.
//
// A handle: copies are the same subject. send() and sendCompletion() may
// be called from any thread and deliver synchronously on it; nothing is
// locked while subscribers run, so they may send again re-entrantly.
// Sends from one thread reach each subscriber in order; concurrent sends
// from several threads may reach a subscriber concurrently.
//
// After the completion, sends are ignored and a new subscriber receives
// only the completion. Subscribers are released at completion or when
// they cancel. Cost of send: one lock to copy the subscriber list, then
// one lock per subscriber around its callback.

#include "nvk/Publisher.h"
#include "nvk/detail/SubjectCore.h"

#include <cstddef>
#include <memory>

namespace nvk {

template <class OutputT, class FailureT = Never>
class PassthroughSubject {
public:
    using Output = OutputT;
    using Failure = FailureT;

    PassthroughSubject() : core_(std::make_shared<Core>()) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { core_->subscribe(std::move(subscriber)); }
    void send(const Output& value) const { core_->send(value); }
    void sendCompletion(const Completion<Failure>& completion) const { core_->sendCompletion(completion); }

    // The number of live subscriptions; for tests and diagnostics.
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

    friend bool operator==(const PassthroughSubject& a, const PassthroughSubject& b) noexcept { return a.core_ == b.core_; }

private:
    using Core = detail::SubjectCore<Output, Failure>;
    std::shared_ptr<Core> core_;
};

}  // namespace nvk
