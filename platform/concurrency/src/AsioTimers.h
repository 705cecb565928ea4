#pragma once
// Internal: delayed jobs for the asio-backed executors. The timer runs on
// the shared pool's io machinery and, when due, enqueues the job on
// `target` (kept alive until then).

#include "nvk/Executor.h"

#include <memory>

namespace nvk::detail {

std::shared_ptr<ScheduledJob> enqueueAfterOnPoolTimer(Duration delay, std::shared_ptr<Executor> target, Executor::Job job);

}  // namespace nvk::detail
