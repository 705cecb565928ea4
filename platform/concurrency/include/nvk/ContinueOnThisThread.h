#pragma once
// While a ContinueOnThisThreadScope lives on a thread of the shared pool,
// the jobs that thread hands to the pool, or to a serial executor on the
// pool, stay with that thread until its current job returns and then
// usually run there, instead of waking another thread (asio's defer in
// place of post). For resuming a waiter or starting work as the last act of
// a short job: it saves a thread wake-up. Never wait inside the scope for a
// job enqueued in it. No effect off the pool or on other executors.

namespace nvk {

class ContinueOnThisThreadScope {
public:
    ContinueOnThisThreadScope() noexcept;
    ~ContinueOnThisThreadScope();
    ContinueOnThisThreadScope(const ContinueOnThisThreadScope&) = delete;
    ContinueOnThisThreadScope& operator=(const ContinueOnThisThreadScope&) = delete;

    static bool isActive() noexcept;

private:
    bool previous_;
};

}  // namespace nvk
