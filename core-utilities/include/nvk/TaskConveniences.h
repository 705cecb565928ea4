#pragma once
// Conveniences on unstructured tasks and task groups.
//
// - cancelOnDeinit(task, object): the task is cancelled when `object` is
//   destroyed (on the destroying thread); the task handle lives at least
//   as long as the object.
// - cancellableValue(task): awaits the task's value so that cancelling the
//   waiter cancels the task at once; the wait still lasts until the task
//   has finished, and its outcome (value or error) is the result.
// - discardingError(task): a new task whose value is the task's value, or
//   absent when it failed (nothing for a task without value).
// - immediateIfAvailable(options, operation): starts a task. This runtime
//   has no immediate start, so it is always an ordinary task; callers
//   cannot rely on the operation beginning synchronously.
// - concurrentCompactMap(range, priority, transform): runs the transform on
//   every element concurrently (one child task each, no limit) and returns
//   the present results in input order.
// - collect(group, isolation): every remaining child result of a task
//   group, in completion order; the first child error ends it and is
//   rethrown (the partial list is dropped).

#include "nvk/Async.h"
#include "nvk/Cancellation.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/Executor.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"
#include "nvk/TaskPriority.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

template <class T>
const Task<T>& cancelOnDeinit(const Task<T>& task, const DeallocationObservable& object) {
    onDeinit(object, [task] { task.cancel(); });
    return task;
}

template <class T>
Async<T> cancellableValue(Task<T> task) {
    TaskCancellationHandlerScope onCancel([task] { task.cancel(); });
    if constexpr (std::is_void_v<T>) {
        co_await task.value();
    } else {
        co_return co_await task.value();
    }
}

namespace detail {
template <class T>
Async<std::optional<T>> valueOrAbsent(Task<T> task) {
    try {
        co_return co_await task.value();
    } catch (...) {
    }
    co_return std::nullopt;
}
inline Async<void> awaitIgnoringError(Task<void> task) {
    try {
        co_await task.value();
    } catch (...) {
    }
}
}  // namespace detail

template <class T>
    requires(!std::is_void_v<T>)
Task<std::optional<T>> discardingError(Task<T> task) {
    return Task<std::optional<T>>([task] { return detail::valueOrAbsent(task); });
}

inline Task<void> discardingError(Task<void> task) {
    return Task<void>([task] { return detail::awaitIgnoringError(task); });
}

template <class F>
auto immediateIfAvailable(TaskOptions options, F&& operation) {
    return Task(std::move(options), std::forward<F>(operation));
}

namespace detail {

template <class R>
struct GroupResult {
    std::int64_t index;
    R result;
};

template <class E, class F, class R>
Async<GroupResult<std::optional<R>>> concurrentChild(F transform, E element, std::int64_t index) {
    // Awaited outside the braced initializer: GCC 12 mishandles co_await inside one.
    std::optional<R> result = co_await transform(std::move(element));
    co_return GroupResult<std::optional<R>>{index, std::move(result)};
}

}  // namespace detail

template <class Range, class F>
auto concurrentCompactMap(Range range, std::optional<TaskPriority> priority, F transform)
    -> Async<std::vector<typename AsyncValue<std::invoke_result_t<F&, std::ranges::range_value_t<Range>>>::value_type>> {
    using E = std::ranges::range_value_t<Range>;
    using R = typename AsyncValue<std::invoke_result_t<F&, E>>::value_type;
    using Child = detail::GroupResult<std::optional<R>>;
    std::vector<E> elements(std::ranges::begin(range), std::ranges::end(range));
    std::vector<std::optional<R>> slots(elements.size());
    if (!elements.empty()) {
        auto body = [&](TaskGroup<Child>& group) -> Async<void> {
            std::int64_t index = 0;
            for (auto& element : elements) {
                TaskOptions options;
                options.priority = priority;
                group.addTask(std::move(options), [transform, element = std::move(element), index]() {
                    return detail::concurrentChild<E, F, R>(transform, element, index);
                });
                ++index;
            }
            while (auto child = co_await group.next()) slots[static_cast<std::size_t>(child->index)] = std::move(child->result);
        };
        co_await withTaskGroup<Child>(body);
    }
    std::vector<R> results;
    for (auto& slot : slots) {
        if (slot) results.push_back(std::move(*slot));
    }
    co_return results;
}

template <class T>
    requires(!std::is_void_v<T>)
Async<std::vector<T>> collect(TaskGroup<T>& group, ExecutorRef isolation = {}) {
    if (isolation) co_await isolation->hop();
    std::vector<T> results;
    while (auto result = co_await group.next()) results.push_back(std::move(*result));
    co_return results;
}

}  // namespace nvk
