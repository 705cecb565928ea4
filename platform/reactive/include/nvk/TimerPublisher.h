#pragma once
// A repeating timer as a connectable publisher (the original's
// Timer.publish(every:on:in:)): once connected it emits the wall-clock
// time every `interval` on the executor (the main executor unless given),
// measured by that executor's clock (the virtual clock in tests), until
// the connection is cancelled. Subscribers receive the ticks that happen
// while they are attached; autoconnect(timer) starts it with the first
// subscriber and stops it with the last.
//
//   auto ticks = autoconnect(TimerPublisher(Duration::milliseconds(150)));
//
// Copies share the timer. Connecting twice runs two schedules.

#include "nvk/AnyCancellable.h"
#include "nvk/Executor.h"
#include "nvk/PassthroughSubject.h"

#include <chrono>
#include <memory>

namespace nvk {

class TimerPublisher {
public:
    using Output = std::chrono::system_clock::time_point;
    using Failure = Never;

    explicit TimerPublisher(Duration interval, ExecutorRef executor = {});

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { subject_.subscribe(std::move(subscriber)); }
    AnyCancellable connect() const;

    Duration interval() const noexcept { return interval_; }

private:
    Duration interval_;
    ExecutorRef executor_;
    PassthroughSubject<Output> subject_;
};

}  // namespace nvk
