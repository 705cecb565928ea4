#include "nvk/AsyncPublisher.h"
#include "nvk/AwaitFirstValue.h"
#include "nvk/BlockingWait.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/Empty.h"
#include "nvk/MainExecutor.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>
#include <chrono>
#include <string>
#include <thread>

namespace nvk {
namespace await_first_value_tests {

using Ints = AnyPublisher<int, Never>;

// One coroutine for every case: the outcome as text.
Async<std::string> outcome(Ints publisher, Duration interval, ExecutorRef isolation = {}) {
    try {
        const int v = co_await awaitFirstValue(std::move(publisher), interval, isolation);
        co_return "value " + std::to_string(v) + (isolation && isolation->isCurrent() ? " on isolation" : "");
    } catch (const TimeoutError&) {
        co_return "timeout";
    } catch (const CancellationError&) {
        co_return "cancelled";
    }
}

std::string run(Ints publisher, Duration interval) { return blockingWait(outcome(std::move(publisher), interval)); }

TEST(AwaitFirstValueTests, ValueTimeOutAndEarlyFinish) {
    CurrentValueSubject<int> current(5);
    PassthroughSubject<int> silent;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(eraseToAnyPublisher(current), Duration::seconds(30)), "value 5");
    EXPECT_EQ(run(eraseToAnyPublisher(Empty<int>()), Duration::seconds(30)), "timeout");  // at once
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(run(eraseToAnyPublisher(silent), Duration::milliseconds(50)), "timeout");
    EXPECT_EQ(current.subscriberCount(), 0u);  // gone once the call returned
    EXPECT_EQ(silent.subscriberCount(), 0u);
}

TEST(AwaitFirstValueTests, CancellingTheWaitThrowsCancellationNotTimeout) {
    PassthroughSubject<int> silent;
    Task<std::string> waiting([silent] { return outcome(eraseToAnyPublisher(silent), Duration::seconds(30)); });
    while (silent.subscriberCount() == 0) std::this_thread::yield();
    waiting.cancel();
    EXPECT_EQ(blockingWait(waiting), "cancelled");
}

TEST(AwaitFirstValueTests, ALaterValueFromAnotherThreadResumesOnTheIsolation) {
    PassthroughSubject<int> subject;
    TaskOptions onMain;
    onMain.executor = MainExecutor::shared();
    Task<std::string> waiting(onMain, [subject] {
        return outcome(eraseToAnyPublisher(subject), Duration::seconds(30), MainExecutor::shared());
    });
    // A passthrough subject drops sends made before the subscriber's demand
    // arrives, so the sender repeats until the wait is over.
    std::atomic<bool> done{false};
    std::thread sender([subject, &done] {
        while (!done) subject.send(8);
    });
    EXPECT_EQ(blockingWait(waiting), "value 8 on isolation");
    done = true;
    sender.join();
}

TEST(AwaitFirstValueTests, AsyncPublisherRunsOncePerSubscriberAndNotAfterAnEarlyCancel) {
    std::atomic<int> runs{0};
    auto publisher = asyncPublisher<int, ErrorPtr>(std::nullopt, [&runs]() -> Async<int> {
        co_return ++runs;
    });
    std::vector<int> values;
    std::atomic<int> completions{0};
    std::vector<AnyCancellable> bag;
    std::mutex mutex;
    for (int i = 0; i < 2; ++i) {
        sink(publisher, [&](const Completion<ErrorPtr>& c) { completions += c.isFinished(); },
             [&](const int& v) {
                 std::lock_guard lock(mutex);
                 values.push_back(v);
             })
            .store(bag);
    }
    while (completions < 2) std::this_thread::yield();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{1, 2}));

    // Cancelled inside the subscribe call, before the task (queued on the
    // main executor, which only this thread drains) can start.
    std::atomic<bool> ran{false};
    auto guarded = asyncPublisher<int, Never>(
        TaskPriority::userInitiated,
        [&ran]() -> Async<int> {
            ran = true;
            co_return 0;
        },
        MainExecutor::shared());
    struct Cancelling final : Subscriber<int, Never> {
        void receive(std::shared_ptr<Subscription> s) override { s->cancel(); }
        Demand receive(const int&) override { return Demand::none(); }
        void receive(const Completion<Never>&) override {}
    };
    guarded.subscribe(std::make_shared<Cancelling>());
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(ran.load());

    auto failing = asyncPublisher<int, ErrorPtr>(std::nullopt, []() -> Async<int> {
        throw Error("Test", 3);
        co_return 0;
    });
    std::atomic<std::int64_t> code{0};
    auto token = sink(failing, [&](const Completion<ErrorPtr>& c) { code = c.isFailure() ? c.error()->code() : -1; },
                      [](const int&) { ADD_FAILURE(); });
    while (code == 0) std::this_thread::yield();
    EXPECT_EQ(code.load(), 3);
}

// A failure type that wraps any error, as a feature's own failure might.
struct WrappedFailure {
    explicit WrappedFailure(ErrorPtr wrapped) : error(std::move(wrapped)) {}
    ErrorPtr error;
};

std::string describe(const Completion<Never>&) { return "finished"; }
std::string describe(const ErrorPtr& error) { return error->domain() + " " + error->description(); }
std::string describe(const Error& error) { return error.domain() + " " + error.description(); }
std::string describe(const WrappedFailure& failure) { return "wrapped " + describe(failure.error); }
template <class Failure>
std::string describe(const Completion<Failure>& completion) {
    return completion.isFailure() ? describe(completion.error()) : "finished";
}

// What a subscriber sees of an operation that throws thrown. The task runs
// on the main executor, which this thread drains, so it has ended when the
// call returns.
template <class Failure, class Thrown>
std::string endingOf(Thrown thrown) {
    auto publisher = asyncPublisher<int, Failure>(
        std::nullopt,
        [thrown]() -> Async<int> {
            throw thrown;
            co_return 0;
        },
        MainExecutor::shared());
    std::string seen = "nothing";
    auto token = sink(publisher, [&](const Completion<Failure>& c) { seen = describe(c); },
                      [&](const int&) { seen = "a value"; });
    MainExecutor::shared().runUntilIdle();
    return seen;
}

TEST(AwaitFirstValueTests, AsyncPublisherEndsWhateverTheOperationThrows) {
    const std::runtime_error unexpected("boom");
    const Error expected("Test", 3, "test failure");
    // Without a failure type the subscription finishes without a value.
    EXPECT_EQ(endingOf<Never>(unexpected), "finished");
    EXPECT_EQ(endingOf<Never>(expected), "finished");
    // With one, the error is delivered, converted when it is not a Failure.
    EXPECT_EQ(endingOf<ErrorPtr>(unexpected), "nvk.UnknownError boom");
    EXPECT_EQ(endingOf<Error>(unexpected), "nvk.UnknownError boom");
    EXPECT_EQ(endingOf<Error>(CancellationError()), describe(CancellationError()));
    EXPECT_EQ(endingOf<Error>(expected), "Test test failure");
    EXPECT_EQ(endingOf<WrappedFailure>(unexpected), "wrapped nvk.UnknownError boom");
    EXPECT_EQ(endingOf<WrappedFailure>(WrappedFailure(expected.clone())), "wrapped Test test failure");
    // A failure type that cannot hold every error is refused when compiled.
    static_assert(!detail::HoldsAnyError<CancellationError>);
}

}  // namespace await_first_value_tests
}  // namespace nvk
