#include "nvk/SerialExecutor.h"

#include "AsioPool.h"
#include "AsioTimers.h"

#include "nvk/ContinueOnThisThread.h"

#include <asio/defer.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <optional>
#include <thread>

namespace nvk {

// Either a strand on the shared pool or an io_context with a thread of its
// own. Every posted job keeps the executor alive until it has run, and every
// enqueue until it has returned.
struct SerialExecutor::Impl {
    struct OwnThread {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    };

    std::optional<asio::strand<asio::thread_pool::executor_type>> strand;
    std::shared_ptr<OwnThread> own;
    std::thread thread;
};

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string label) {
    auto impl = std::make_unique<Impl>();
    impl->strand.emplace(asio::make_strand(GlobalConcurrentExecutor::shared().impl().pool));
    return std::make_shared<SerialExecutor>(std::move(label), std::move(impl));
}

std::shared_ptr<SerialExecutor> SerialExecutor::makeWithOwnThread(std::string label) {
    auto impl = std::make_unique<Impl>();
    impl->own = std::make_shared<Impl::OwnThread>();
    impl->thread = std::thread([own = impl->own] { own->context.run(); });
    return std::make_shared<SerialExecutor>(std::move(label), std::move(impl));
}

SerialExecutor::SerialExecutor(std::string label, std::unique_ptr<Impl> impl)
    : label_(std::move(label)), impl_(std::move(impl)) {}

SerialExecutor::~SerialExecutor() {
    if (!impl_->own) return;
    impl_->own->work.reset();
    impl_->own->context.stop();
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        // The last reference went away inside one of its own jobs: the
        // thread owns the context and ends once that job returns.
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

void SerialExecutor::enqueue(Job job) {
    // Callers may hold only a raw pointer (a task scheduling itself), and the
    // posted job can run, end the task and drop every other reference before
    // the post has returned (asio signals its waiter after unlocking): this
    // reference keeps the executor, its context and its strand until then.
    const auto self = std::static_pointer_cast<SerialExecutor>(shared_from_this());
    auto run = [self, job = std::move(job)]() mutable { job(); };
    if (impl_->strand) {
        // As for the pool itself: within the scope, a pool thread keeps the
        // strand's turn for itself instead of waking another.
        if (ContinueOnThisThreadScope::isActive() && GlobalConcurrentExecutor::shared().isCurrent()) {
            asio::defer(*impl_->strand, std::move(run));
        } else {
            asio::post(*impl_->strand, std::move(run));
        }
    } else {
        asio::post(impl_->own->context, std::move(run));
    }
}

std::shared_ptr<ScheduledJob> SerialExecutor::enqueueAfter(Duration delay, Job job) {
    if (delay <= Duration::zero()) {
        enqueue(std::move(job));
        return detail::enqueueAfterOnPoolTimer(Duration::zero(), nullptr, nullptr);
    }
    return detail::enqueueAfterOnPoolTimer(delay, shared_from_this(), std::move(job));
}

bool SerialExecutor::isCurrent() const noexcept {
    if (impl_->strand) return impl_->strand->running_in_this_thread();
    return impl_->own->context.get_executor().running_in_this_thread();
}

}  // namespace nvk
