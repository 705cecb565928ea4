#pragma once
// The executor of one actor: jobs run one at a time, never two at once,
// in the order they were enqueued (per enqueuing thread). By default it is
// an asio strand on the shared pool, so it costs no thread of its own; an
// actor that blocks in its jobs (file copies, child processes) takes one
// with its own thread so that it cannot starve the pool.
//
// An actor owns a std::shared_ptr<SerialExecutor> and starts each method
// with `co_await executor_->hop();` the actor's state is touched only
// between such a hop and the next suspension. Like the original's actors,
// it is re-entrant: while one method is suspended, others may run.
//
// Every queued job keeps its executor alive until it has run, and every
// enqueue until it has returned (a caller may enqueue through a raw
// pointer), so an executor ends only once it is idle and no thread is still
// posting to it; one with its own thread stops that
// thread then (or lets it end by itself when the last reference goes away
// inside its own job).

#include "nvk/Executor.h"

#include <string>

namespace nvk {

class SerialExecutor final : public Executor {
public:
    static std::shared_ptr<SerialExecutor> make(std::string label);
    static std::shared_ptr<SerialExecutor> makeWithOwnThread(std::string label);

    void enqueue(Job job) override;
    std::shared_ptr<ScheduledJob> enqueueAfter(Duration delay, Job job) override;
    bool isCurrent() const noexcept override;
    std::string_view label() const noexcept override { return label_; }

    struct Impl;
    SerialExecutor(std::string label, std::unique_ptr<Impl> impl);
    ~SerialExecutor() override;

private:
    std::string label_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nvk
