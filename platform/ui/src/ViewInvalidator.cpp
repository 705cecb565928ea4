#include "nvk/ui/ViewInvalidator.h"

#include "nvk/MainExecutor.h"
#include "nvk/ui/Node.h"

namespace nvk::ui {

namespace {

void invalidateIfMounted(const std::weak_ptr<Node>& weak) {
    if (auto node = weak.lock()) node->invalidate();
}

}  // namespace

void ViewInvalidator::operator()() const {
    if (MainExecutor::isMainThread()) {
        invalidateIfMounted(node_);
        return;
    }
    // Nodes belong to the main thread: not even the weak reference is
    // resolved here.
    MainExecutor::shared().enqueue([node = node_] { invalidateIfMounted(node); });
}

}  // namespace nvk::ui
