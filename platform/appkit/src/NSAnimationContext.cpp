/*
 * Keeps a stack of animation groups in progress, the innermost being the current context.
 */
#include "nvk/NSAnimationContext.h"

#include "nvk/MainExecutor.h"

#include <deque>

namespace nvk {

namespace {
// A deque, because pushing a nested group must not move the outer context, which is still held by
// reference.
std::deque<NSAnimationContext>& groupStack() {
    static std::deque<NSAnimationContext> stack;
    return stack;
}
}  // namespace

NSAnimationContext& NSAnimationContext::currentContext() {
    static NSAnimationContext outside;
    auto& stack = groupStack();
    if (stack.empty()) {
        // Changes made outside a group last only until the next call.
        outside = NSAnimationContext{};
        return outside;
    }
    return stack.back();
}

int NSAnimationContext::depth() { return static_cast<int>(groupStack().size()); }

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                           std::function<void()> completion) {
    auto& stack = groupStack();
    stack.emplace_back();
    // A destructor pops the group even if changes throws.
    struct Pop {
        ~Pop() { groupStack().pop_back(); }
    } pop;
    if (changes) changes(stack.back());
    if (completion) MainExecutor::shared().enqueue(std::move(completion));
}

}  // namespace nvk
