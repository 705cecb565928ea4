/*
 * Holds what belongs to one task, from its executor to its cancellation handlers, and puts the
 * task's coroutine frames back on a thread. cancel() and removeCancellationHandler() share the
 * handler list under one mutex and meet over runningIds_: a removed handler is either taken out
 * unrun or waited for, unless the cancelling thread does the removing. schedule() goes through the
 * executor, while resumeHere() resumes on the calling thread; both make this task the current one
 * during the resume.
 */
#include "nvk/detail/TaskContext.h"

#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/GlobalConcurrentExecutor.h"

#include <algorithm>
#include <exception>

namespace nvk::detail {

thread_local TaskContext* tlsCurrentTask = nullptr;

TaskContext::TaskContext(std::string name, TaskPriority priority, std::shared_ptr<Executor> executor)
    : name_(std::move(name)), priority_(priority), executor_(std::move(executor)) {}

TaskContext::~TaskContext() = default;

void TaskContext::cancel() {
    std::vector<std::pair<HandlerId, std::function<void()>>> toRun;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load(std::memory_order_relaxed)) return;
        cancelled_.store(true, std::memory_order_release);
        // Moved out so that the handlers run without the mutex; one of them may then add or remove
        // handlers without deadlocking.
        toRun.swap(handlers_);
        runningHandlersOn_ = std::this_thread::get_id();
        for (auto& entry : toRun) runningIds_.push_back(entry.first);
    }
    for (auto& entry : toRun) {
        try {
            entry.second();
        } catch (...) {
            reportConcurrencyMisuse("A cancellation handler threw; the exception was dropped");
        }
    }
    {
        std::lock_guard lock(mutex_);
        runningHandlersOn_ = {};
        runningIds_.clear();
    }
    handlersDone_.notify_all();
}

TaskContext::HandlerId TaskContext::addCancellationHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_relaxed)) {
            HandlerId id = nextId_++;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    // Too late to register: the handler runs on the caller's thread, outside the lock, and 0 tells
    // removeCancellationHandler there is nothing to remove.
    handler();
    return 0;
}

void TaskContext::removeCancellationHandler(HandlerId id) {
    if (id == 0) return;
    // Destroyed after the lock: its captures may use this task.
    std::function<void()> removed;
    std::unique_lock lock(mutex_);
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [id](const auto& e) { return e.first == id; });
    if (it != handlers_.end()) {
        removed = std::move(it->second);
        handlers_.erase(it);
        return;
    }
    // A handler that removes a handler would wait for itself here, since runningIds_ is cleared
    // after the last one has run.
    if (runningHandlersOn_ == std::this_thread::get_id()) return;
    handlersDone_.wait(lock, [&] {
        return std::find(runningIds_.begin(), runningIds_.end(), id) == runningIds_.end();
    });
}

void TaskContext::setExecutor(std::shared_ptr<Executor> executor) {
    if (executor == executor_) return;
    // The replaced executor is kept, once, because schedule() and others use it through a plain
    // pointer or reference.
    if (std::find(retained_.begin(), retained_.end(), executor_) == retained_.end()) retained_.push_back(executor_);
    executor_ = std::move(executor);
}

void TaskContext::schedule(std::coroutine_handle<> h) {
    Executor* executor = executor_.get();
    executor->enqueue([this, h] {
        CurrentTaskScope scope(this);
        h.resume();
    });
}

void TaskContext::resumeHere(std::coroutine_handle<> h) {
    CurrentTaskScope scope(this);
    h.resume();
}

void scheduleResume(TaskContext* ctx, std::coroutine_handle<> h) {
    if (ctx) {
        ctx->schedule(h);
    } else {
        GlobalConcurrentExecutor::shared().enqueue([h] { h.resume(); });
    }
}

}  // namespace nvk::detail
