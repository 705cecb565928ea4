#pragma once
// Extra running time while the application is in the background, for
// shared code that starts its work as an ordinary task.
//
// backgroundTaskIfAvailable(application, priority, cancelOnExpiration, task)
// returns a main-executor task whose value is `task`'s. With an
// application, a background task is open from the call until the work
// ends or the application's time runs out (backgroundTask below); without
// one (the only path on this desktop: no application object offers
// background time, so the application type is Never) the returned task
// just awaits `task` through cancellableValue, so cancelling it cancels
// `task`, and cancelOnExpiration has nothing to act on.
//
// An application type conforms through BackgroundTaskApplicationTraits:
// by default its members
//   using BackgroundTaskID = ...;  (equatable and hashable)
//   BackgroundTaskID beginBackgroundTask(const std::optional<std::string>& name, std::function<void()> expiration);
//   void endBackgroundTask(const BackgroundTaskID&);
// are used. The application calls `expiration` when the granted time runs
// out, never from inside beginBackgroundTask (the state's lock is held
// there).

#include "nvk/AnyCancellable.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/Never.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Task.h"
#include "nvk/TaskConveniences.h"

#include <concepts>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace nvk {

// Never as an identifier: no value exists, so these are never called.
inline bool operator==(const Never&, const Never&) { return true; }

}  // namespace nvk

template <>
struct std::hash<nvk::Never> {
    std::size_t operator()(const nvk::Never&) const noexcept { return 0; }
};

namespace nvk {

template <class T>
concept BackgroundTaskIdentifier = std::equality_comparable<T> && requires(const T& id) {
    { std::hash<T>{}(id) } -> std::convertible_to<std::size_t>;
};

template <class A>
struct BackgroundTaskApplicationTraits {
    using BackgroundTaskID = typename A::BackgroundTaskID;
    static BackgroundTaskID begin(A& app, const std::optional<std::string>& name, std::function<void()> expiration) {
        return app.beginBackgroundTask(name, std::move(expiration));
    }
    static void end(A& app, const BackgroundTaskID& id) { app.endBackgroundTask(id); }
};

// The application type of the form without an application.
template <>
struct BackgroundTaskApplicationTraits<Never> {
    using BackgroundTaskID = Never;
    [[noreturn]] static Never begin(Never&, const std::optional<std::string>&, std::function<void()>) { std::abort(); }
    [[noreturn]] static void end(Never&, const Never&) { std::abort(); }
};

template <class A>
concept BackgroundTaskApplication =
    BackgroundTaskIdentifier<typename BackgroundTaskApplicationTraits<A>::BackgroundTaskID> &&
    requires(A& app, const std::optional<std::string>& name, std::function<void()> expiration,
             const typename BackgroundTaskApplicationTraits<A>::BackgroundTaskID& id) {
        {
            BackgroundTaskApplicationTraits<A>::begin(app, name, std::move(expiration))
        } -> std::same_as<typename BackgroundTaskApplicationTraits<A>::BackgroundTaskID>;
        BackgroundTaskApplicationTraits<A>::end(app, id);
    };

// One per call on the application path, behind one lock shared by the
// wrapper task, the expiration handler and the caller.
template <class ID>
struct BackgroundTaskState {
    // Cancels the wrapper task; absent until the task exists.
    std::optional<AnyCancellable> task;
    // The open background task; absent before it opens and once closed.
    std::optional<ID> backgroundTaskID;
    // Set once the background task has been finished (completion or expiry).
    bool isCancelled = false;
};

namespace background_task_detail {

// Closes the background task (at most once in effect) and, when asked to,
// cancels the wrapper task after the lock is released.
template <class A>
void finish(const OSAllocatedUnfairLock<BackgroundTaskState<typename BackgroundTaskApplicationTraits<A>::BackgroundTaskID>>& lock,
            const std::weak_ptr<A>& application, bool cancelOnExpiration) {
    auto handle = lock.withLock([&](auto& state) {
        state.isCancelled = true;
        if (state.backgroundTaskID) {
            if (auto app = application.lock()) BackgroundTaskApplicationTraits<A>::end(*app, *state.backgroundTaskID);
            state.backgroundTaskID.reset();
        }
        return state.task;
    });
    if (cancelOnExpiration && handle) handle->cancel();
}

}  // namespace background_task_detail

// Runs `operation` on the main executor inside a background task of
// `application` (not null). The returned task fails with CancellationError,
// without calling the operation, when the time ran out before it started.
template <BackgroundTaskApplication A, class T>
Task<T> backgroundTask(const std::shared_ptr<A>& application, std::optional<TaskPriority> priority,
                       bool cancelOnExpiration, std::function<Async<T>()> operation) {
    using Traits = BackgroundTaskApplicationTraits<A>;
    using Lock = OSAllocatedUnfairLock<BackgroundTaskState<typename Traits::BackgroundTaskID>>;
    Lock lock;
    std::weak_ptr<A> weakApp = application;
    std::function<void()> expiration = [lock, weakApp, cancelOnExpiration] {
        background_task_detail::finish<A>(lock, weakApp, cancelOnExpiration);
    };
    lock.withLock([&](auto& state) { state.backgroundTaskID.emplace(Traits::begin(*application, std::nullopt, expiration)); });

    auto body = [lock, weakApp, cancelOnExpiration, operation = std::move(operation)]() -> Async<T> {
        const bool expired = lock.withLock([](const auto& state) { return state.isCancelled; });
        if (expired) {
            background_task_detail::finish<A>(lock, weakApp, cancelOnExpiration);
            throw CancellationError();
        }
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await operation();
            } catch (...) {
                error = std::current_exception();
            }
            background_task_detail::finish<A>(lock, weakApp, cancelOnExpiration);
            if (error) std::rethrow_exception(error);
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await operation());
            } catch (...) {
                error = std::current_exception();
            }
            background_task_detail::finish<A>(lock, weakApp, cancelOnExpiration);
            if (error) std::rethrow_exception(error);
            co_return std::move(*value);
        }
    };
    Task<T> wrapper(TaskOptions{.priority = priority, .executor = MainExecutor::shared()}, std::move(body));
    lock.withLock([&](auto& state) { state.task.emplace([wrapper] { wrapper.cancel(); }); });
    return wrapper;
}

// Without an application: a main-executor task awaiting `task`.
template <class T>
Task<T> backgroundTaskIfAvailable(std::optional<TaskPriority> priority, bool /*cancelOnExpiration*/, Task<T> task) {
    return Task<T>(TaskOptions{.priority = priority, .executor = MainExecutor::shared()},
                   [task]() -> Async<T> { return cancellableValue(task); });
}

template <BackgroundTaskApplication A, class T>
Task<T> backgroundTaskIfAvailable(const std::shared_ptr<A>& application, std::optional<TaskPriority> priority,
                                  bool cancelOnExpiration, Task<T> task) {
    if (!application) return backgroundTaskIfAvailable(priority, cancelOnExpiration, std::move(task));
    return backgroundTask<A, T>(application, priority, cancelOnExpiration,
                                [task]() -> Async<T> { return cancellableValue(task); });
}

}  // namespace nvk
