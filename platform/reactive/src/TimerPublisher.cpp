/*
 * Drives a subject from a chain of one-shot executor jobs. connect() arms the first job; each tick
 * sends the current time and then schedules its successor. The cancelled flag, guarded by the
 * connection's mutex, breaks the chain whether cancel() comes before a tick, during its send or
 * while a job is being scheduled.
 */
#include "nvk/TimerPublisher.h"

#include "nvk/MainExecutor.h"

#include <mutex>
#include <utility>

namespace nvk {

namespace {

// One connection: re-arms itself after every tick until cancelled.
struct TimerConnection : std::enable_shared_from_this<TimerConnection> {
    TimerConnection(Duration every, ExecutorRef on, PassthroughSubject<TimerPublisher::Output> ticks)
        : interval(every), executor(std::move(on)), subject(std::move(ticks)) {}

    void arm() {
        auto job = executor->enqueueAfter(interval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
        // Cancelled, and the handle replaced, after the lock: neither runs
        // nor destroys anything of the executor's under it.
        std::shared_ptr<ScheduledJob> previous;
        {
            std::lock_guard lock(mutex);
            // Storing the handle empties job. If cancel() ran first, job keeps it and is cancelled
            // below, since cancel() could not have seen it.
            if (!cancelled) previous = std::exchange(pending, std::exchange(job, nullptr));
        }
        if (job) job->cancel();
    }
    void tick() {
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
        }
        // The next interval starts after the send returns: at 150 ms, a send taking 20 ms puts
        // ticks about 170 ms apart.
        subject.send(std::chrono::system_clock::now());
        arm();
    }
    void cancel() {
        std::shared_ptr<ScheduledJob> job;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            job = std::move(pending);
        }
        if (job) job->cancel();
    }

    Duration interval;
    ExecutorRef executor;
    PassthroughSubject<TimerPublisher::Output> subject;
    std::mutex mutex;
    bool cancelled = false;
    std::shared_ptr<ScheduledJob> pending;
};

}  // namespace

TimerPublisher::TimerPublisher(Duration interval, ExecutorRef executor)
    : interval_(interval), executor_(executor ? std::move(executor) : ExecutorRef(MainExecutor::shared())) {}

AnyCancellable TimerPublisher::connect() const {
    auto connection = std::make_shared<TimerConnection>(interval_, executor_, subject_);
    connection->arm();
    // This capture is what keeps the connection alive, as scheduled jobs hold it only weakly.
    // Dropping the last copy of the result also cancels it.
    return AnyCancellable([connection] { connection->cancel(); });
}

}  // namespace nvk
