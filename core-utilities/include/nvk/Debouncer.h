#pragma once
// Debouncer: runs an action once a burst of schedule() calls has been
// quiet for `delay` (trailing edge). Every schedule() cancels the pending
// run (also one whose action is already running: the action sees the
// cancellation if it checks, and two actions may then overlap) and starts
// a new task on the main executor that sleeps for `delay` on the main
// executor's clock (virtual in tests) and then awaits the action, unless
// it was cancelled meanwhile. A zero delay still runs the action later,
// never inside schedule().
//
// Use schedule() and cancel() from the main executor (they are unguarded).
// The pending task holds the debouncer, so it lives until that task ends;
// destruction cancels a task that is still referenced. Held by
// std::shared_ptr (make()).

#include "nvk/Async.h"
#include "nvk/Duration.h"
#include "nvk/Task.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class Debouncer : public std::enable_shared_from_this<Debouncer> {
public:
    using Action = std::function<Async<void>()>;

    static std::shared_ptr<Debouncer> make(Duration delay, Action action);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void schedule();
    void cancel();

    Duration delay() const noexcept { return delay_; }

private:
    Debouncer(Duration delay, Action action);
    static Async<void> run(std::shared_ptr<Debouncer> self);

    Duration delay_;
    Action action_;
    std::optional<Task<void>> task_;
};

}  // namespace nvk
