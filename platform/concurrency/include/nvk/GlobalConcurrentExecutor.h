#pragma once
// The shared pool (an asio::thread_pool of max(2, hardware threads)
// threads): where tasks run when they name no executor. Jobs run
// concurrently and in no particular order. Lives until process exit.

#include "nvk/Executor.h"

#include <cstddef>

namespace nvk {

class GlobalConcurrentExecutor final : public Executor {
public:
    static GlobalConcurrentExecutor& shared();

    void enqueue(Job job) override;
    std::shared_ptr<ScheduledJob> enqueueAfter(Duration delay, Job job) override;
    bool isCurrent() const noexcept override;
    std::string_view label() const noexcept override { return "nvk.global"; }

    std::size_t threadCount() const noexcept;

    struct Impl;
    explicit GlobalConcurrentExecutor(std::unique_ptr<Impl> impl);
    ~GlobalConcurrentExecutor() override;
    Impl& impl() noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nvk
