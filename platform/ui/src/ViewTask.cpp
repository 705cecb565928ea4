/*
 * Ties an asynchronous operation to the time a view spends in the tree. The desc wraps its child
 * and keeps a RunningTask in the node's data, so the handle outlives a desc that an update
 * replaces. Mounting queues a start, a changed id cancels and queues another, and unmounting
 * cancels. A queued start looks at the node again before it creates the task on the main executor.
 */
#include "nvk/ui/ViewTask.h"

#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/ui/DescSupport.h"

namespace nvk::ui {

namespace {

struct RunningTask {
    std::optional<Task<void>> task;
    void cancel() {
        if (task) task->cancel();
        task.reset();
    }
};

class TaskDesc final : public detail::TransparentDesc {
public:
    TaskDesc(View child, ViewTaskOperation operation, TaskPriority priority, std::optional<ViewId> id, std::string name)
        : TransparentDesc(std::move(child)), operation_(std::move(operation)), priority_(priority), id_(std::move(id)),
          name_(std::move(name)) {}

    // Starts after the update, unless the view left the tree in between.
    void start(Node& node, UpdatePass& pass) const {
        auto running = std::static_pointer_cast<RunningTask>(node.data ? node.data : (node.data = std::make_shared<RunningTask>()));
        pass.enqueue([weak = node.weak_from_this(), running, operation = operation_, priority = priority_, name = name_] {
            auto n = weak.lock();
            if (!n || !n->isMounted || !operation) return;
            // Two starts can be queued before either runs; the later one then ends the earlier
            // one's task.
            running->cancel();
            running->task.emplace(TaskOptions{name, priority, MainExecutor::shared()}, operation);
        });
    }
    void mounted(Node& node, UpdatePass& pass) const override { start(node, pass); }
    void unmounted(Node& node, UpdatePass&) const override {
        if (node.data) static_cast<RunningTask*>(node.data.get())->cancel();
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        auto* old = dynamic_cast<const TaskDesc*>(reason.oldDesc.get());
        // A restart needs an id in the new desc: going from none to 5, or from 5 to 6, restarts,
        // while 5 to 5 does not. Without one, the running task keeps the operation it began with.
        bool idChanged = old && id_ && (!old->id_ || !(*old->id_ == *id_));
        if (idChanged) {
            if (node.data) static_cast<RunningTask*>(node.data.get())->cancel();
            start(node, pass);
        }
        TransparentDesc::update(node, pass, reason);
    }

private:
    ViewTaskOperation operation_;
    TaskPriority priority_;
    std::optional<ViewId> id_;
    std::string name_;
};

}  // namespace

View withTask(View content, ViewTaskOperation operation, TaskPriority priority, std::optional<ViewId> id,
              std::string name) {
    return View(detail::makeDesc<TaskDesc>(std::move(content), std::move(operation), priority, std::move(id),
                                           std::move(name)));
}

}  // namespace nvk::ui
