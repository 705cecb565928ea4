/*
 * Drives RequestHandler<int> through its loading, success, failure and cancelled states with
 * requests whose outcome and timing the test decides. The handler runs a closure from
 * Requests::perform(), the closure parks a continuation, and the test later resumes it by call
 * number. Work on the main executor moves when settle() drains it, so a typical step is run,
 * settle, answer or fail, settle. Results are compared as text: line() renders a state, published_
 * collects the states a subscriber saw, and messages() reads what was logged and empties the
 * journal as it does so.
 */
#include "BaseAPITestSupport.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/RequestHandler.h"
#include "nvk/Sink.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvk {
namespace request_handler_tests {

using namespace base_api_test_support;
using Handler = RequestHandler<int>;
using Mode = Handler::RunMode;

// A state as one line: "idle initial", "idle success 5", "idle failure
// reloading 1", "loading first", "loading reloading 1".
std::string line(const Handler::State& state) {
    // A lambda, not a value computed up front: "loading first" and "idle initial" have no value to
    // dereference, so it may run only in the branches that have one.
    auto value = [&] { return std::to_string(*state.value()); };
    if (state.isLoadingFirst()) return "loading first";
    if (state.isReloading()) return "loading reloading " + value();
    if (state.isFirstLoadFailure()) return "idle failure first";
    if (state.isReloadFailure()) return "idle failure reloading " + value();
    // Asked after the loading and failure cases are ruled out, so a failed reload that still keeps
    // 1 reads "idle failure reloading 1" and not "idle success 1".
    if (state.hasResult()) return "idle success " + value();
    return "idle initial";
}

// Requests whose answers the test gives: each call of perform() waits
// until answer() or fail() resumes it, and ignores cancellation.
class Requests {
public:
    // The returned closure captures this, so a Requests object has to outlive the tasks started
    // with it. A call gets its number when the closure runs, not when perform() is called: a task
    // that never starts uses up no number.
    Handler::Perform perform() {
        return [this]() -> Async<int> {
            co_return co_await withCheckedThrowingContinuation<int>(
                [this](CheckedContinuation<int> continuation) {
                    waiting_.push_back(continuation);
                    answered_.push_back(false);
                });
        };
    }
    // Counts the requests started, answered or not, so calls() - 1 is the number of the latest
    // one. With none started that subtraction wraps round, and at() in take() then throws.
    std::size_t calls() const { return waiting_.size(); }
    void answer(std::size_t call, int value) { take(call).resume(value); }
    void fail(std::size_t call, ErrorPtr error) { take(call).resumeThrowing(std::move(error)); }
    // Answers every request still waiting.
    void answerTheRest() {
        for (std::size_t call = 0; call < waiting_.size(); ++call) {
            // The tests expect -1 nowhere, so a late answer that wrongly landed would show up in
            // the state.
            if (!answered_[call]) answer(call, -1);
        }
    }

private:
    // Marks the call before handing out its continuation, because a checked continuation may be
    // resumed only once. A number that was never started makes at() throw std::out_of_range.
    CheckedContinuation<int> take(std::size_t call) {
        EXPECT_FALSE(answered_.at(call)) << "request " << call << " answered twice";
        answered_.at(call) = true;
        return waiting_.at(call);
    }

    // Grows in step with answered_, one entry for each call in both. Entries are never removed, so
    // a call number stays valid after later calls arrive or earlier ones are answered.
    std::vector<CheckedContinuation<int>> waiting_;
    std::vector<bool> answered_;
};

// Puts the handler into a failure state and is logged, while the cancelled code below returns it
// to the idle state it had before the load and logs nothing.
ErrorPtr ordinaryError() { return std::make_shared<URLError>(URLError::Code::badServerResponse); }
ErrorPtr cancellationError() { return std::make_shared<URLError>(URLError::Code::cancelled); }

// Reading takes the events out: a second call straight after the first returns an empty list,
// which the tests use to show that nothing more was logged.
std::vector<std::string> messages() {
    std::vector<std::string> result;
    for (const auto& event : takeEvents("api")) result.push_back(event.message);
    return result;
}

class RequestHandlerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal belongs to the process, so events left by an earlier test are thrown away
        // before this one compares messages.
        setUpProcess();
        (void)takeEvents("api");
        // Subscribing delivers the current state at once, which is why the expected lists begin
        // with "idle initial".
        subscription_ = sink(handler_->propertyPublisher().state(),
                             [this](const Handler::State& state) { published_.push_back(line(state)); });
    }
    static void settle() { MainExecutor::shared().runUntilIdle(); }
    // A first request answered with value: idle success.
    void succeedOnce(int value) {
        handler_->run(Mode::replace, requests_.perform());
        settle();
        // The settle() before this line lets the task call perform(). Without it the new request
        // would have no number yet and calls() - 1 would miss it.
        requests_.answer(requests_.calls() - 1, value);
        settle();
    }

    std::shared_ptr<Handler> handler_ = Handler::make();
    Requests requests_;
    std::vector<std::string> published_;
    // Declared last and so destroyed first: the sink captures this and appends to published_,
    // which must still exist while the subscription does.
    AnyCancellable subscription_;
};

// Takes one event at a time from a load in progress. With reload false the event hits a first load
// as call 0; with reload true, call 0 has already answered 1 and the event hits call 1.
TEST_F(RequestHandlerTests, StateTable) {
    struct Row {
        const char* label;
        bool reload;  // from idle success 1
        std::function<void(Handler&, Requests&)> event;
        std::string after;
        std::vector<std::string> logged;
    };
    const auto answer = [](Handler&, Requests& r) { r.answer(r.calls() - 1, 2); };
    const auto fail = [](Handler&, Requests& r) { r.fail(r.calls() - 1, ordinaryError()); };
    const auto cancelled = [](Handler&, Requests& r) { r.fail(r.calls() - 1, cancellationError()); };
    const auto cancel = [](Handler& h, Requests&) { h.cancel(); };
    const auto reset = [](Handler& h, Requests&) { h.reset(); };
    // perform ignores cancellation: its late value must not land.
    const auto cancelThenAnswer = [](Handler& h, Requests& r) {
        h.cancel();
        r.answer(r.calls() - 1, 2);
    };
    const auto resetThenFail = [](Handler& h, Requests& r) {
        h.reset();
        r.fail(r.calls() - 1, ordinaryError());
    };
    // Logged when the failing task is still the handler's current one. The other message is for a
    // task the handler has let go of, here through reset().
    const std::string failed = "RequestHandler task resulted in an error";
    const std::string replaced = "RequestHandler task was replaced before completion, but resulted in an error";
    const std::vector<Row> rows = {
        {"first load answers", false, answer, "idle success 2", {}},
        {"reload answers", true, answer, "idle success 2", {}},
        {"first load fails", false, fail, "idle failure first", {failed}},
        {"reload fails", true, fail, "idle failure reloading 1", {failed}},
        {"first load is cancelled", false, cancelled, "idle initial", {}},
        {"reload is cancelled", true, cancelled, "idle success 1", {}},
        {"cancel() during a first load", false, cancel, "idle initial", {}},
        {"cancel() during a reload", true, cancel, "idle success 1", {}},
        {"a value after cancel()", true, cancelThenAnswer, "idle success 1", {}},
        {"reset() during a reload", true, reset, "idle initial", {}},
        {"reset() then the task fails", true, resetThenFail, "idle initial", {replaced}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A handler and a Requests of its own for each row, so call numbers start at 0 and no
        // state carries over from the row before.
        auto handler = Handler::make();
        Requests requests;
        handler->run(Mode::replace, requests.perform());
        settle();
        if (row.reload) {
            requests.answer(0, 1);
            settle();
            handler->run(Mode::replace, requests.perform());
            settle();
        }
        // Confirms that the load is in progress before the event. Otherwise a row such as
        // "cancel() during a reload" could pass on a handler that was idle all along.
        EXPECT_EQ(line(handler->state()), row.reload ? "loading reloading 1" : "loading first");
        row.event(*handler, requests);
        settle();
        EXPECT_EQ(line(handler->state()), row.after);
        EXPECT_EQ(messages(), row.logged);
        // Requests that ignored their cancellation end late, changing nothing.
        requests.answerTheRest();
        settle();
        // The same state and an empty journal once more: in the cancel() rows the parked call has
        // just delivered -1, and that must neither replace the kept value nor be logged.
        EXPECT_EQ(line(handler->state()), row.after);
        EXPECT_EQ(messages(), std::vector<std::string>{});
        // The handler may hold no task at this point. If it holds one, that task must have ended,
        // with none of its requests still parked.
        if (handler->task()) {
            EXPECT_TRUE(handler->task()->isFinished());
        }
    }
}

TEST_F(RequestHandlerTests, ANewHandlerPublishesItsInitialState) {
    EXPECT_EQ(published_, std::vector<std::string>{"idle initial"});
    // The state is published from the start, but a task exists only once run() has been called.
    EXPECT_FALSE(handler_->task().has_value());
}

TEST_F(RequestHandlerTests, RunIfIdleLeavesARunningRequestAlone) {
    handler_->run(Mode::runIfIdle, requests_.perform());
    settle();
    handler_->run(Mode::runIfIdle, requests_.perform());
    settle();
    // The second closure was dropped without being called. Had it run, it would have parked a
    // continuation and raised the count to 2.
    EXPECT_EQ(requests_.calls(), 1U);
    requests_.answer(0, 7);
    settle();
    EXPECT_EQ(line(handler_->state()), "idle success 7");
    // Idle again: runIfIdle starts a reload.
    handler_->run(Mode::runIfIdle, requests_.perform());
    settle();
    EXPECT_EQ(requests_.calls(), 2U);
    requests_.answer(1, 8);
    settle();
    EXPECT_EQ(published_, (std::vector<std::string>{"idle initial", "loading first", "idle success 7",
                                                    "loading reloading 7", "idle success 8"}));
}

TEST_F(RequestHandlerTests, ReplaceCancelsTheRunningTaskAndOnlyTheNewOneLands) {
    succeedOnce(1);
    handler_->run(Mode::replace, requests_.perform());
    settle();
    // Copies the task handle, because the next run() replaces the one the handler holds.
    const auto first = *handler_->task();
    handler_->run(Mode::replace, requests_.perform());
    settle();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_NE(*handler_->task(), first);
    // The replaced task's late value, then its failure, change nothing.
    requests_.answer(1, 99);
    settle();
    EXPECT_EQ(line(handler_->state()), "loading reloading 1");
    EXPECT_EQ(messages(), std::vector<std::string>{});
    requests_.answer(2, 3);
    settle();
    EXPECT_EQ(line(handler_->state()), "idle success 3");
    // One start notification for the two runs.
    EXPECT_EQ(published_, (std::vector<std::string>{"idle initial", "loading first", "idle success 1",
                                                    "loading reloading 1", "idle success 3"}));

    // A replaced task that fails is logged and leaves the state alone.
    handler_->run(Mode::replace, requests_.perform());
    settle();
    handler_->run(Mode::replace, requests_.perform());
    settle();
    // Calls 3 and 4 are this second pair. Call 3 belongs to the replaced task, so its error must
    // not turn "loading reloading 3" into a failure.
    requests_.fail(3, ordinaryError());
    settle();
    EXPECT_EQ(line(handler_->state()), "loading reloading 3");
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "RequestHandler task was replaced before completion, but resulted in an error"});
    requests_.answer(4, 4);
    settle();
    EXPECT_EQ(line(handler_->state()), "idle success 4");
}

TEST_F(RequestHandlerTests, CancelWhenIdleDoesNothing) {
    succeedOnce(5);
    const auto finished = *handler_->task();
    const auto before = published_;
    handler_->cancel();
    EXPECT_EQ(line(handler_->state()), "idle success 5");
    // cancel() on an idle handler must not reach back to the finished task it still holds, and the
    // value 5 stays.
    EXPECT_FALSE(finished.isCancelled());
    EXPECT_EQ(published_, before);
}

// Equality of states is not equality of their values. Writing back a copy of the current state
// changes nothing, while a state newly made from 5 counts as different although both read "idle
// success 5".
TEST_F(RequestHandlerTests, EqualWritesNotifyNoOneAndPublishNothing) {
    succeedOnce(5);
    int changes = 0;
    const auto tracker = ui::withObservationTracking([&] { (void)handler_->state(); }, [&] { ++changes; });
    const auto before = published_;
    handler_->setState(handler_->state());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(published_, before);
    // The same value in a new response is a change.
    handler_->setState(Handler::State::fromValue(5));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(published_.size(), before.size() + 1);
}

TEST_F(RequestHandlerTests, StateAndTaskAreObservedApart) {
    int stateChanges = 0;
    int taskChanges = 0;
    const auto stateTracker = ui::withObservationTracking([&] { (void)handler_->state(); }, [&] { ++stateChanges; });
    const auto taskTracker = ui::withObservationTracking([&] { (void)handler_->task(); }, [&] { ++taskChanges; });
    handler_->setState(Handler::State::fromValue(3));
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(taskChanges, 0);
    handler_->run(Mode::replace, requests_.perform());
    // Checked before settle(): run() stores the new task during the call itself, without waiting
    // for the executor.
    EXPECT_EQ(taskChanges, 1);
    settle();
    requests_.answer(0, 1);
    settle();
    EXPECT_EQ(line(handler_->state()), "idle success 1");
}

TEST_F(RequestHandlerTests, WaitForCompletionWaitsForTheReplacingTask) {
    bool returned = false;
    // With no task to wait for, waitForCompletion() returns as soon as the waiter gets its turn,
    // so returned is true after one settle().
    Task<void> idleWait(TaskOptions{.executor = MainExecutor::shared()}, [this, &returned]() -> Async<void> {
        co_await handler_->waitForCompletion();
        returned = true;
    });
    settle();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(idleWait.isFinished());

    handler_->run(Mode::replace, requests_.perform());
    settle();
    returned = false;
    Task<void> wait(TaskOptions{.executor = MainExecutor::shared()}, [this, &returned]() -> Async<void> {
        co_await handler_->waitForCompletion();
        returned = true;
    });
    settle();
    // The waiter is already suspended on the first task here, so it has to notice the replacement
    // and go on to wait for the second.
    handler_->run(Mode::replace, requests_.perform());
    settle();
    requests_.answer(0, 1);  // the replaced one
    settle();
    // Call 0 has ended, and with it the task the waiter began with. Returning now would report
    // completion while the state is still loading.
    EXPECT_FALSE(returned);
    requests_.answer(1, 2);
    settle();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(wait.isFinished());
    EXPECT_EQ(line(handler_->state()), "idle success 2");
}

TEST_F(RequestHandlerTests, DestroyingTheHandlerCancelsItsTaskAndFinishesThePublisher) {
    bool finished = false;
    std::vector<std::string> states;
    auto handler = Handler::make();
    auto subscription = sink(
        handler->propertyPublisher().state(), [&](Completion<Never>) { finished = true; },
        [&](const Handler::State& state) { states.push_back(line(state)); });
    handler->run(Mode::replace, requests_.perform());
    settle();
    const auto task = *handler->task();
    // This is the reset() of the shared pointer, not the handler's own. It drops the last owner,
    // and both the cancellation and the publisher's completion are expected before anything is
    // settled.
    handler.reset();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(finished);
    // The parked request ignores its cancellation and answers after the handler is gone. The task
    // must still run to its end without publishing or logging.
    requests_.answer(0, 1);
    settle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(states, (std::vector<std::string>{"idle initial", "loading first"}));
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(RequestHandlerTests, ACancelledTaskNeverCallsPerform) {
    handler_->run(Mode::replace, requests_.perform());
    // No settle() comes between run() and cancel(), so the task is cancelled before its first turn
    // and perform() never parks a call.
    handler_->cancel();
    settle();
    EXPECT_EQ(requests_.calls(), 0U);
    EXPECT_EQ(line(handler_->state()), "idle initial");
    EXPECT_TRUE(handler_->task()->isFinished());
}

}  // namespace request_handler_tests
}  // namespace nvk
