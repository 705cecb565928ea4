/*
 * Attaches an action to a view's mount or unmount: the wrapper puts it in the update pass's queue
 * instead of calling it inside the callback, and an empty action is skipped.
 */
#include "nvk/ui/Lifecycle.h"

#include "nvk/ui/GraphCore.h"

namespace nvk::ui {

namespace {

class AppearDesc final : public detail::TransparentDesc {
public:
    AppearDesc(View child, std::function<void()> action, bool onAppear)
        : TransparentDesc(std::move(child)), action_(std::move(action)), onAppear_(onAppear) {}
    void mounted(Node&, UpdatePass& pass) const override {
        if (onAppear_ && action_) pass.enqueue(action_);
    }
    void unmounted(Node&, UpdatePass& pass) const override {
        if (!onAppear_ && action_) pass.enqueue(action_);
    }

private:
    std::function<void()> action_;
    bool onAppear_;
};

}  // namespace

// The node must already be owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr
// otherwise.
void LayoutObserverDesc::mounted(Node& node, UpdatePass& pass) const {
    pass.core().registerLayoutObserver(node.shared_from_this());
}

View withAppearAction(View content, std::function<void()> action, bool onAppear) {
    return View(detail::makeDesc<AppearDesc>(std::move(content), std::move(action), onAppear));
}

}  // namespace nvk::ui
