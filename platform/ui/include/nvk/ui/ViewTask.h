#pragma once
// View tasks: an asynchronous operation tied to a view's presence. It
// starts on the main executor after the view appears, is cancelled when the
// view disappears, and, in the `id` form, is cancelled and restarted when
// the id changes. Cancellation only sets the task's flag (the operation
// decides how to end); state the operation captures stays valid because
// State handles are ref-counted and ignore writes once their view is gone.
//
//   Text(clock) | task([now] () -> Async<void> {
//       while (!isTaskCancelled()) {
//           try { co_await sleep(Duration::milliseconds(150)); } catch (const CancellationError&) {}
//           now.set(currentTime());
//       }
//   });

#include <functional>
#include <optional>
#include <string>

#include "nvk/Async.h"
#include "nvk/TaskPriority.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

using ViewTaskOperation = std::function<Async<void>()>;

View withTask(View content, ViewTaskOperation operation, TaskPriority priority, std::optional<ViewId> id,
              std::string name);

inline auto task(ViewTaskOperation operation, TaskPriority priority = TaskPriority::userInitiated,
                 std::string name = {}) {
    return decorator([operation = std::move(operation), priority, name = std::move(name)](View c) {
        return withTask(std::move(c), operation, priority, std::nullopt, name);
    });
}
inline auto task(ViewId id, TaskPriority priority, ViewTaskOperation operation) {
    return decorator([id = std::move(id), priority, operation = std::move(operation)](View c) {
        return withTask(std::move(c), operation, priority, id, {});
    });
}

}  // namespace nvk::ui
