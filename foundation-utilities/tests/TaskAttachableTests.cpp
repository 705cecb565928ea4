/*
 * Checks how tasks started through an owner relate to it: they refer to it weakly, attached ones
 * are cancelled when it goes, and detached ones run on. Each operation gets the owner as a WeakBox
 * and runs on the main executor, which the test drives itself with runUntil. Results come back
 * through probes or the task's value.
 */
#include "nvk/TaskAttachable.h"

#include "nvk/BlockingWait.h"
#include "nvk/Cancellation.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

namespace task_attachable_tests {

using namespace nvk;

struct Owner : TaskAttachable<Owner> {
    int value = 7;
};

// What an operation saw when it ran.
struct Probe {
    bool cancelled = false;
    bool ownerGone = false;
    bool done = false;
};

// The probe must outlive the task, so it lives in the test, not in the owner. done is set last
// because the test stops driving the executor once it sees it.
Async<int> watch(WeakBox<Owner>& owner, Probe* probe) {
    co_await yieldNow();
    probe->cancelled = isTaskCancelled();
    probe->ownerGone = owner.value() == nullptr;
    probe->done = true;
    co_return 1;
}

TEST(TaskAttachableTests, ReleasingTheOwnerCancelsOnlyTheAttachedTask) {
    auto& main = MainExecutor::shared();
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    Probe attachedProbe, detachedProbe;
    auto attached = owner->attachedTask(std::nullopt, [&](WeakBox<Owner>& box) { return watch(box, &attachedProbe); });
    auto detached = owner->detachedTask(std::nullopt, [&](WeakBox<Owner>& box) { return watch(box, &detachedProbe); });
    owner.reset();  // before either operation has started
    EXPECT_TRUE(weak.expired());  // neither task keeps the owner alive
    main.runUntil([&] { return attachedProbe.done && detachedProbe.done; });
    EXPECT_TRUE(attachedProbe.cancelled && attachedProbe.ownerGone);
    EXPECT_FALSE(detachedProbe.cancelled);
    EXPECT_TRUE(detachedProbe.ownerGone);
}

TEST(TaskAttachableTests, PrioritiesAndTheOwnerInTheBox) {
    auto& main = MainExecutor::shared();
    auto owner = std::make_shared<Owner>();
    // Gives -1 for a missing owner, so the 7 expected below proves that the owner was reached.
    auto read = [](WeakBox<Owner>& box) -> Async<int> {
        EXPECT_TRUE(MainExecutor::shared().isCurrent());
        co_return box.value() ? box.value()->value : -1;
    };
    // The inner tasks are started inside this one so that there is a running task to inherit from:
    // attached takes userInitiated, detached falls back to medium.
    Task<TaskPriority> outer(TaskOptions{.name = "", .priority = TaskPriority::userInitiated, .executor = main},
                             [&]() -> Async<TaskPriority> {
                                 auto inherited = owner->attachedTask(std::nullopt, read);
                                 auto detached = owner->detachedTask(std::nullopt, read);
                                 EXPECT_EQ(detached.priority(), TaskPriority::medium);
                                 EXPECT_EQ(owner->attachedTask(TaskPriority::background, read).priority(),
                                           TaskPriority::background);
                                 co_return inherited.priority();
                             });
    main.runUntil([&] { return outer.isFinished(); });
    // Waited for only once finished; blocking this thread earlier would stop the executor it
    // drives.
    EXPECT_EQ(blockingWait(outer), TaskPriority::userInitiated);
    auto value = owner->attachedTask(std::nullopt, read);
    main.runUntil([&] { return value.isFinished(); });
    EXPECT_EQ(blockingWait(value), 7);
}

}  // namespace task_attachable_tests
