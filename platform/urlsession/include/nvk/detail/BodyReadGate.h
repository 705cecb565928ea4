#pragma once
// How much of a streamed load's body (bytes() or chunks()) waits unread:
// read by the session but not yet taken by its one consumer. The thread
// driving the session admits each piece curl hands over, and pauses the
// transfer instead when the piece would carry the count past kPauseMark;
// the consumer counts what it takes and, once fewer than kResumeMark bytes
// wait, asks the session to read on.
// So a consumer slower than the peer holds a few MiB, not the whole body.
// Both sides may run on any thread; the resume hook runs on the consumer's
// thread without the gate's lock held, and must only post to the session.

#include <algorithm>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace nvk {
class URLSessionDataTask;
}

namespace nvk::detail {

class BodyReadGate {
public:
    static constexpr std::size_t kPauseMark = std::size_t{4} << 20;
    static constexpr std::size_t kResumeMark = std::size_t{1} << 20;

    explicit BodyReadGate(std::function<void()> resume) : resume_(std::move(resume)) {}

    // Counts length more bytes unread, or, when that would pass the mark,
    // marks the transfer paused and returns false: the caller pauses it
    // and is handed the same bytes again once resumed. A piece is always
    // admitted when nothing waits, so a piece larger than the mark cannot
    // stall the load.
    bool admit(std::size_t length) {
        std::lock_guard lock(mutex_);
        if (unread_ > 0 && unread_ + length > kPauseMark) {
            if (!paused_) ++pauses_;
            paused_ = true;
            return false;
        }
        unread_ += length;
        peak_ = std::max(peak_, unread_);
        return true;
    }

    // The consumer took length bytes.
    void noteRead(std::size_t length) {
        bool resume = false;
        {
            std::lock_guard lock(mutex_);
            unread_ -= std::min(length, unread_);
            if (paused_ && unread_ < kResumeMark) {
                paused_ = false;
                resume = true;
            }
        }
        if (resume) resume_();
    }

    std::size_t unread() const {
        std::lock_guard lock(mutex_);
        return unread_;
    }
    // The most that ever waited unread.
    std::size_t peakUnread() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    // How often the transfer was paused.
    std::size_t pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    std::size_t unread_ = 0;
    std::size_t peak_ = 0;
    std::size_t pauses_ = 0;
    bool paused_ = false;
    const std::function<void()> resume_;
};

// A task delegate whose consumer bounds what the body may hold unread: the
// session asks a data task's delegate for its gate when the load starts
// (so the delegate is set before resume()).
class ReadGatedDelegate {
public:
    virtual std::shared_ptr<BodyReadGate> readGate() const = 0;

protected:
    ~ReadGatedDelegate() = default;
};

// A gate whose resume has task's session read its body on; it holds the
// task weakly.
std::shared_ptr<BodyReadGate> makeBodyReadGate(const std::shared_ptr<URLSessionDataTask>& task);

// A stream's next-piece awaiter that counts each piece taken as read (a
// null gate counts nothing): the consumer's side of the gate for both
// streamed forms.
template <class Inner>
class GatedNextAwaiter {
public:
    GatedNextAwaiter(Inner inner, BodyReadGate* gate) : inner_(std::move(inner)), gate_(gate) {}
    bool await_ready() { return inner_.await_ready(); }
    bool await_suspend(std::coroutine_handle<> h) { return inner_.await_suspend(h); }
    auto await_resume() {
        auto piece = inner_.await_resume();
        if (piece && gate_) gate_->noteRead(piece->size());
        return piece;
    }

private:
    Inner inner_;
    BodyReadGate* gate_;
};

}  // namespace nvk::detail
