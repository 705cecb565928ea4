/*
 * Checks that a coroutine waiting on a checked continuation is resumed once, with a value, an
 * error or a report of misuse. Each test awaits a continuation inside blockingWait() and lets the
 * body resume it, hand it to detached threads or drop it. Where misuse is expected, a
 * MisuseRecorder collects the reports, and it has to be in place before the continuation is made.
 */
#include "nvk/BlockingWait.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace checked_continuation_tests {

// Captures misuse reports for the duration of a test.
class MisuseRecorder {
public:
    // The installed handler points at this object, so the recorder must stay in place until the
    // destructor puts the previous handler back. Reports can come from several threads at once,
    // hence the lock.
    MisuseRecorder() {
        previous_ = setConcurrencyMisuseHandler([this](std::string_view m) {
            std::lock_guard lock(mutex_);
            messages_.emplace_back(m);
        });
    }
    ~MisuseRecorder() { setConcurrencyMisuseHandler(previous_); }
    // Returns a copy, so a test can look through it while further reports arrive.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    ConcurrencyMisuseHandler previous_;
};

// A payload with its own domain and code, which makeError() wraps and the test catches again as a
// TypedError of this type.
struct PayloadError {
    static constexpr std::string_view errorDomain = "Tests.PayloadError";
    int value;
    std::int64_t errorCode() const { return value; }
};

TEST(CheckedContinuationTests, ResumedInsideTheBodyOrFromAnotherThread) {
    auto inBody = blockingWait([]() -> Async<int> {
        co_return co_await withCheckedContinuation<int>([](CheckedContinuation<int> c) { c.resume(1); });
    }());
    EXPECT_EQ(inBody, 1);

    auto fromThread = blockingWait([]() -> Async<std::string> {
        co_return co_await withCheckedContinuation<std::string>([](CheckedContinuation<std::string> c) {
            // The thread holds its own copy of the handle, so the resume may come before or after
            // the body has returned.
            std::thread([c] { c.resume("late"); }).detach();
        });
    }());
    EXPECT_EQ(fromThread, "late");

    blockingWait([]() -> Async<void> {
        co_await withCheckedContinuation<void>([](CheckedContinuation<void> c) { std::thread([c] { c.resume(); }).detach(); });
    }());
}

TEST(CheckedContinuationTests, ThrowingResumeRethrowsTheErrorWithItsType) {
    auto outcome = blockingWait([]() -> Async<std::optional<int>> {
        try {
            co_await withCheckedThrowingContinuation<int>([](CheckedContinuation<int> c) {
                c.resumeThrowing(makeError(PayloadError{7}));
            });
        } catch (const TypedError<PayloadError>& e) {
            // The payload comes back whole: the 7 put in above is read from the caught error, not
            // from its code.
            co_return e.payload().value;
        }
        co_return std::nullopt;
    }());
    EXPECT_EQ(outcome, 7);
}

TEST(CheckedContinuationTests, ResumedExactlyOnceWhenManyThreadsRace) {
    MisuseRecorder recorder;
    constexpr int kRounds = 200;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        int winner = blockingWait([]() -> Async<int> {
            co_return co_await withCheckedContinuation<int>([](CheckedContinuation<int> c) {
                // Four copies of one continuation race; the first resume gives the result and the
                // other three count as misuse.
                for (int t = 0; t < kThreads; ++t) std::thread([c, t] { c.resume(t); }).detach();
            });
        }());
        // Which thread wins is left open; the value only has to come from one of them.
        EXPECT_GE(winner, 0);
        EXPECT_LT(winner, kThreads);
    }
    // Every losing resume is reported. The detached threads of the last
    // round may still be reporting; wait for all of them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 200 rounds with 3 losers each make 600 reports. The wait also keeps the recorder alive for
    // threads that have yet to report, and the deadline turns a missing report into a failed count
    // instead of a hang.
    while (recorder.messages().size() < static_cast<std::size_t>(kRounds * (kThreads - 1)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kRounds * (kThreads - 1)));
    EXPECT_NE(messages.front().find("more than once"), std::string::npos);
}

TEST(CheckedContinuationTests, DroppedContinuationResumesWithAnErrorAndIsReported) {
    MisuseRecorder recorder;
    auto dropped = blockingWait([]() -> Async<bool> {
        try {
            // The body ignores its handle, which dies unresumed. The text passed here must turn up
            // in the report, so that the place can be found.
            co_await withCheckedContinuation<int>([](CheckedContinuation<int>) {}, "loadThing()");
        } catch (const ContinuationDroppedError& e) {
            co_return e.domain() == "nvk.CheckedContinuation";
        }
        co_return false;
    }());
    EXPECT_TRUE(dropped);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_NE(recorder.messages()[0].find("loadThing()"), std::string::npos);

    // Dropped later, on another thread, after the body returned.
    auto droppedLater = blockingWait([]() -> Async<bool> {
        try {
            co_await withCheckedContinuation<int>([](CheckedContinuation<int> c) {
                // The thread takes the handle over by move and drops it unresumed when its
                // function ends, which must wake the waiting coroutine with the error.
                std::thread([c = std::move(c)]() mutable { auto gone = std::move(c); }).detach();
            });
        } catch (const ContinuationDroppedError&) {
            co_return true;
        }
        co_return false;
    }());
    EXPECT_TRUE(droppedLater);
}

TEST(CheckedContinuationTests, ResumeWithResult) {
    auto value = blockingWait([]() -> Async<int> {
        co_return co_await withCheckedThrowingContinuation<int>([](CheckedContinuation<int> c) {
            // The success arrives as a plain value from the co_await, just as with resume(5).
            c.resumeWith(Result<int>::success(5));
        });
    }());
    EXPECT_EQ(value, 5);
}

}  // namespace
}  // namespace nvk
