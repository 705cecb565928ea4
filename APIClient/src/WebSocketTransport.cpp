/*
 * Runs one web-socket connection at a time and hands its messages to the caller as a pull-driven
 * async sequence. stream() starts a platform task and suspends until the delegate reports an open
 * or a completion; the open turns the waiting caller's continuation into a running stream. From
 * then on the consumer's next() posts a demand, the demand starts a single receive, and the
 * decoded result is yielded back to the consumer. Connection state sits in one variant that the
 * methods touch after hopping onto the transport's serial executor, so they need no lock. A ping
 * loop runs beside the receives and can end the connection as well.
 */
#include "nvk/WebSocketTransport.h"

#include "nvk/APICoding.h"
#include "nvk/Cancellation.h"
#include "nvk/CertificatePinningFailure.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/Clocks.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"

#include <atomic>
#include <optional>
#include <variant>

namespace nvk {

namespace {

constexpr std::string_view kDecodeFailure =
    "Encountered error when trying to decode Either<WebSocketNonTopicPayload, Array<Frame>>, continuing";

// closeCode carries meaning for the closed case only; the other kinds leave it at 0 and their
// descriptions do not print it.
ErrorPtr webSocketError(WebSocketError::Case kind, std::int64_t closeCode = 0) {
    return std::make_shared<TypedError<WebSocketError>>(WebSocketError{kind, closeCode});
}

}  // namespace

std::string WebSocketError::errorDescription() const {
    switch (kind) {
        case Case::closed: return "The web socket was closed (" + std::to_string(closeCode) + ")";
        case Case::alreadyStarted: return "The web socket is already connecting or connected";
        case Case::invalidRequest: return "The web-socket request has no URL";
        case Case::notStreaming: return "The web socket is not connected";
        case Case::fellBehind:
            return "The topic subscriber fell behind by more than its bound; subscribe again from its last offset";
    }
    // Reached only when kind holds a value outside the listed cases; the description is then
    // empty.
    return {};
}

ErrorPtr webSocketSubscriberFellBehindError() { return webSocketError(WebSocketError::Case::fellBehind); }

const Log& webSocketLog() {
    // Allocated once and never deleted, so the returned reference stays valid even while other
    // statics are destroyed at exit.
    static const Log* log = new Log("web_socket");
    return *log;
}

WebSocket::~WebSocket() = default;

// The connection is in exactly one of three states. The usual path is Idle, Started (awaitOpen),
// Streaming (handleDidOpen), then Idle again (finishStreaming); a task that completes before it
// opens goes from Started straight back to Idle. Replacing the value destroys the old state's
// members, so code that still needs one of them copies it out first.
struct DefaultWebSocket::State {
    struct Started {
        std::shared_ptr<URLSessionWebSocketTask> task;
        // The caller of stream() is suspended on this. It must be resumed exactly once, which is
        // why each handler that resumes it also moves the state out of Started.
        CheckedContinuation<WebSocketStream> continuation;
        SuspendingClock::Instant startTime;
    };
    struct Streaming {
        std::shared_ptr<URLSessionWebSocketTask> task;
        Task<void> pingTask;
        AsyncThrowingStream<WebSocketReceived>::Continuation continuation;
        SuspendingClock::Instant startTime;
        // Counts the messages received on this connection, including those that fail to decode. It
        // starts from 0 with each new connection.
        std::int64_t messageCount = 0;
        // The consumer waits for a message, and a receive is outstanding:
        // the task is asked for one message per message the consumer takes,
        // so what waits unread stays in the task, within its bound.
        bool wanted = false;
        bool receiving = false;
        // The task has completed: what it still holds is taken regardless
        // of demand (no more arrives), then the sequence ends.
        bool draining = false;
        // Meaningful once draining is set: null then stands for a clean completion, and a value
        // for a failed one.
        ErrorPtr completionError{};
    };
    struct Idle {};
    std::variant<Started, Streaming, Idle> value = Idle{};
};

// The platform's callbacks, hopped onto the transport's executor; the
// transport is held weakly, so a callback for one that is gone is dropped.
class DefaultWebSocket::Delegate final : public URLSessionWebSocketDelegate {
public:
    Delegate(std::weak_ptr<DefaultWebSocket> owner, std::shared_ptr<SerialExecutor> executor,
             std::shared_ptr<const CertificatePinning> pinning)
        : owner_(std::move(owner)), executor_(std::move(executor)), pinning_(std::move(pinning)) {}

    void didOpen(URLSessionWebSocketTask& task, const std::optional<std::string>&) override {
        hop(&task, [](DefaultWebSocket& self, URLSessionWebSocketTask* opened) { self.handleDidOpen(opened); });
    }
    // The error pointer is captured by value, so it outlives the platform's callback.
    void didComplete(URLSessionWebSocketTask& task, const ErrorPtr& error) override {
        hop(&task, [error](DefaultWebSocket& self, URLSessionWebSocketTask* completed) {
            self.handleDidComplete(completed, error);
        });
    }
    // Answered on the calling thread instead of being hopped, because the platform needs the
    // answer as the return value. This touches only pinning_, which is not changed after
    // construction, and none of the transport's state. Without pinning the default answer is
    // returned.
    AuthChallengeAnswer didReceiveChallenge(URLSessionWebSocketTask&, const URLAuthenticationChallenge& challenge) override {
        if (!pinning_) return AuthChallengeAnswer{};
        auto answer = pinning_->handleAuthenticationChallenge(challenge);
        // As for the API's own transfers: the refused root is recorded for
        // the pinning-failure alert; the opening then fails.
        if (answer.disposition == AuthChallengeDisposition::cancelAuthenticationChallenge) {
            publishCertificatePinningFailure(refusedRootCertificateName(challenge));
        }
        return answer;
    }

private:
    // The lambda given to Task is not itself a coroutine: it calls run, which copies the owner,
    // task and handler into its own frame. A coroutine lambda would read its captures through the
    // lambda object, which may be gone by the time the body resumes. The Task handle is dropped,
    // so nobody waits for the handler.
    template <class Handler>
    void hop(URLSessionWebSocketTask* task, Handler handler) {
        Task<void>(TaskOptions{.priority = TaskPriority::medium, .executor = executor_},
                   [owner = owner_, task, handler] { return run(owner, task, std::function<void(DefaultWebSocket&, URLSessionWebSocketTask*)>(handler)); });
    }
    static Async<void> run(std::weak_ptr<DefaultWebSocket> owner, URLSessionWebSocketTask* task,
                           std::function<void(DefaultWebSocket&, URLSessionWebSocketTask*)> handler) {
        // The lock keeps the transport alive for the whole handler call.
        if (auto self = owner.lock()) handler(*self, task);
        co_return;
    }

    std::weak_ptr<DefaultWebSocket> owner_;
    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<const CertificatePinning> pinning_;
};

std::shared_ptr<DefaultWebSocket> DefaultWebSocket::make(Options options) {
    // The object must be owned by a shared_ptr from the start, because stream, send and the
    // handlers use shared_from_this or weak_from_this.
    return std::shared_ptr<DefaultWebSocket>(new DefaultWebSocket(std::move(options)));
}

DefaultWebSocket::DefaultWebSocket(Options options)
    : options_(std::move(options)),
      executor_(SerialExecutor::make("web-socket")),
      state_(std::make_unique<State>()) {
    // With no decoder supplied the shared API decoder is used, so handleReceive can dereference
    // the pointer without a check.
    if (!options_.decoder) options_.decoder = &APICoding::decoder();
}

// Whoever still waits is released with a cancellation error: the caller of stream() in the started
// state, the consumer of the sequence in the streaming state. Without this they would stay
// suspended, since the delegate's later callbacks find the transport gone and are dropped.
DefaultWebSocket::~DefaultWebSocket() {
    auto cancellation = std::make_shared<CancellationError>();
    if (auto* started = std::get_if<State::Started>(&state_->value)) {
        started->task->cancel(URLSessionWebSocketTask::CloseCode::normalClosure);
        started->continuation.resumeThrowing(cancellation);
    } else if (auto* streaming = std::get_if<State::Streaming>(&state_->value)) {
        streaming->task->cancel(URLSessionWebSocketTask::CloseCode::normalClosure);
        streaming->pingTask.cancel();
        streaming->continuation.finish(cancellation);
    }
}

Async<WebSocketStream> DefaultWebSocket::stream(URLRequest request) {
    // Holds the transport across the suspensions below; the caller may drop its own reference
    // meanwhile.
    auto self = shared_from_this();
    co_await executor_->hop();
    // Checked after the hop, so that the state is read on the executor. A second call while a
    // connection is opening or streaming raises alreadyStarted and leaves that connection
    // untouched.
    if (!std::holds_alternative<State::Idle>(state_->value)) webSocketError(WebSocketError::Case::alreadyStarted)->raise();
    if (request.url.absoluteString().empty()) webSocketError(WebSocketError::Case::invalidRequest)->raise();
    // Created on first use because weak_from_this is still empty inside the constructor. Later
    // connections reuse the same delegate, and the handlers tell them apart by the task pointer.
    if (!delegate_) delegate_ = std::make_shared<Delegate>(weak_from_this(), executor_, options_.certificatePinning);
    auto task = URLSessionWebSocketTask::make(std::move(request), options_.configuration, delegate_);
    const std::int64_t limit = options_.maximumMessageSize ? options_.maximumMessageSize() : kDefaultMaximumMessageSize;
    // A negative limit is raised to 0 before the cast; -1 would otherwise wrap to the largest
    // size_t and lift the bound altogether.
    task->setMaximumMessageSize(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    std::weak_ptr<URLSessionWebSocketTask> weakTask = task;
    // Named before the await: GCC 12 destroys a capturing lambda temporary
    // of a co_await expression twice.
    std::function<void()> onCancel = [weakTask] {
        // Cancelling only closes the task. The suspended caller is resumed later, when the task's
        // completion reaches handleDidComplete in the started state.
        if (auto cancelled = weakTask.lock()) cancelled->cancel(URLSessionWebSocketTask::CloseCode::normalClosure);
    };
    auto opening = awaitOpen(std::move(task));
    co_return co_await withTaskCancellationHandler(std::move(opening), std::move(onCancel));
}

// Suspends in the started state until the open or the completion resumes it.
Async<WebSocketStream> DefaultWebSocket::awaitOpen(std::shared_ptr<URLSessionWebSocketTask> task) {
    auto start = [this, task](CheckedContinuation<WebSocketStream> continuation) {
        // The state is stored before the task is resumed, so the open callback finds Started with
        // a continuation to resume.
        state_->value = State::Started{task, continuation, SuspendingClock::now()};
        task->resume();
    };
    co_return co_await withCheckedThrowingContinuation<WebSocketStream>(std::move(start));
}

Async<void> DefaultWebSocket::send(std::vector<std::uint8_t> bytes) {
    auto self = shared_from_this();
    co_await executor_->hop();
    auto* streaming = std::get_if<State::Streaming>(&state_->value);
    if (!streaming) webSocketError(WebSocketError::Case::notStreaming)->raise();
    // A copy of the pointer keeps the task alive during the send, even if the connection ends and
    // the state is replaced while this is suspended.
    auto task = streaming->task;
    auto message = URLSessionWebSocketTask::Message::data(std::move(bytes));
    co_await task->send(std::move(message));
}

Async<std::int64_t> DefaultWebSocket::receivedMessageCount() {
    auto self = shared_from_this();
    co_await executor_->hop();
    const auto* streaming = std::get_if<State::Streaming>(&state_->value);
    // Outside the streaming state the answer is 0, so the count of a finished connection cannot be
    // read afterwards.
    co_return streaming ? streaming->messageCount : 0;
}

void DefaultWebSocket::handleDidOpen(URLSessionWebSocketTask* task) {
    // The connection ended before its open arrived, so nobody waits for this task and it is
    // closed.
    if (std::holds_alternative<State::Idle>(state_->value)) {
        options_.log.warn("Ignoring didOpen for cancelled connection; closing stale task.");
        task->cancel(URLSessionWebSocketTask::CloseCode::normalClosure);
        return;
    }
    if (auto* streaming = std::get_if<State::Streaming>(&state_->value)) {
        // A repeated open for the current task changes nothing.
        if (streaming->task.get() == task) return;
        options_.log.warn("didOpen for unexpected task while already streaming; closing.");
        task->cancel(1008);
        return;
    }
    // A copy, because assigning Streaming below destroys the Started value while its task and
    // continuation are still needed.
    auto started = std::get<State::Started>(state_->value);
    if (started.task.get() != task) {
        options_.log.assertionFailure("Received callback for unexpected task, this is programmer error");
        return;
    }
    auto made = AsyncThrowingStream<WebSocketReceived>::makeStream();
    std::weak_ptr<URLSessionWebSocketTask> weakTask = started.task;
    // Ending the sequence from either side closes the socket. The task is held weakly, so the
    // stream does not prolong its life.
    made.continuation.setOnTermination([weakTask](auto) {
        if (auto ended = weakTask.lock()) ended->cancel(URLSessionWebSocketTask::CloseCode::normalClosure);
    });
    // Shared between the ping loop and the ping's callback. Being atomic, it can be cleared by the
    // callback without a hop to the executor or a reference to the transport. Each connection gets
    // a fresh flag, so a late pong cannot affect the next one.
    auto awaitingPong = std::make_shared<std::atomic<bool>>(false);
    auto sleepFor = options_.sleep ? options_.sleep : std::function<Async<void>(Duration)>([](Duration d) { return nvk::sleep(d); });
    Task<void> pingTask(TaskOptions{.priority = TaskPriority::utility, .executor = executor_},
                        [owner = weak_from_this(), task, awaitingPong, sleepFor, interval = options_.pingInterval] {
                            return keepAlive(owner, task, awaitingPong, sleepFor, interval);
                        });
    // Set before the caller is resumed, so a send made straight after opening finds the streaming
    // state. wanted and receiving start false: nothing is received until the consumer's first
    // next().
    state_->value = State::Streaming{started.task, pingTask, made.continuation, started.startTime, 0};
    auto pulled = AsyncThrowingStream<WebSocketReceived>::unfolding(
        [inner = std::move(made.stream), owner = weak_from_this(), task] { return takeReceived(inner, owner, task); });
    // The returned stream carries a strong reference, which keeps the transport alive for as long
    // as the caller holds it. The callbacks and loops hold it weakly.
    started.continuation.resume(WebSocketStream{std::move(pulled), shared_from_this()});
}

// The consumer's next(): asks for one message, then waits for it (or the
// end) in the consumer's own task.
Async<std::optional<WebSocketReceived>> DefaultWebSocket::takeReceived(AsyncThrowingStream<WebSocketReceived> inner,
                                                                       std::weak_ptr<DefaultWebSocket> owner,
                                                                       URLSessionWebSocketTask* task) {
    // The demand is posted rather than awaited. If the transport is gone nothing is asked for, and
    // next() below does not hang, because the inner sequence was already finished by
    // finishStreaming or the destructor.
    if (auto self = owner.lock()) {
        Task<void>(TaskOptions{.priority = TaskPriority::medium, .executor = self->executor_},
                   [owner, task] { return demandOnce(owner, task); });
    }
    co_return co_await inner.next();
}

Async<void> DefaultWebSocket::demandOnce(std::weak_ptr<DefaultWebSocket> owner, URLSessionWebSocketTask* task) {
    if (auto self = owner.lock()) self->handleDemand(task);
    co_return;
}

// At most one receive is outstanding. A demand that arrives during one only sets wanted, and
// handleReceive decides from that flag whether to ask again. A demand for an earlier connection's
// task is ignored.
void DefaultWebSocket::handleDemand(URLSessionWebSocketTask* task) {
    auto* streaming = std::get_if<State::Streaming>(&state_->value);
    if (!streaming || streaming->task.get() != task) return;
    streaming->wanted = true;
    if (streaming->receiving) return;
    streaming->receiving = true;
    requestReceive(streaming->task);
}

// The keep-alive loop: a ping each interval while the connection streams;
// the transport is held only between its waits.
Async<void> DefaultWebSocket::keepAlive(std::weak_ptr<DefaultWebSocket> owner, URLSessionWebSocketTask* task,
                                        std::shared_ptr<std::atomic<bool>> awaitingPong,
                                        std::function<Async<void>(Duration)> sleepFor, Duration interval) {
    for (;;) {
        try {
            co_await sleepFor(interval);
        } catch (const CancellationError&) {
            co_return;
        }
        if (isTaskCancelled()) co_return;
        auto self = owner.lock();
        if (!self) co_return;
        co_await self->executor_->hop();
        // Checked again because the connection may have finished while this waited for the
        // executor.
        if (isTaskCancelled()) co_return;
        self->pingDue(task, awaitingPong);
    }
}

void DefaultWebSocket::pingDue(URLSessionWebSocketTask* task, const std::shared_ptr<std::atomic<bool>>& awaitingPong) {
    auto* streaming = std::get_if<State::Streaming>(&state_->value);
    if (!streaming || streaming->task.get() != task) return;
    // exchange sets the flag and returns its former value. With a 30 s interval: at 30 s it
    // returns false and a ping goes out; a pong at 31 s clears the flag, so 60 s sends another; if
    // that one stays unanswered, 90 s finds true and the connection is closed.
    if (!awaitingPong->exchange(true)) {
        task->sendPing([awaitingPong](const ErrorPtr&) { awaitingPong->store(false); });
        return;
    }
    // The last ping is a whole interval without an answer: the connection
    // is half-open. Failing it hands the service its retry path.
    options_.log.warn("No pong within the ping interval; closing the connection.");
    // Finishing comes before the cancel, so the consumer sees the time-out and the completion that
    // the cancel provokes finds another state. The copy keeps the task alive once finishStreaming
    // has dropped the state's reference.
    auto stale = streaming->task;
    finishStreaming(std::make_shared<URLError>(URLError::Code::timedOut, "The server did not answer a ping"));
    stale->cancel(URLSessionWebSocketTask::CloseCode::goingAway);
}

// Coroutines take what they use as parameters, which live in their frames.
Async<void> DefaultWebSocket::receiveOnce(std::weak_ptr<DefaultWebSocket> owner, std::shared_ptr<URLSessionWebSocketTask> task) {
    std::optional<URLSessionWebSocketTask::Message> message;
    ErrorPtr error;
    try {
        message = co_await task->receive();
    } catch (const Error& failure) {
        // Cloned because the exception ends with the handler, and the hop has to happen outside
        // it: co_await is not allowed inside a catch block.
        error = failure.clone();
    }
    auto self = owner.lock();
    if (!self) co_return;
    co_await self->executor_->hop();
    self->handleReceive(task.get(), std::move(message), std::move(error));
}

void DefaultWebSocket::requestReceive(std::shared_ptr<URLSessionWebSocketTask> task) {
    Task<void>(TaskOptions{.priority = TaskPriority::medium, .executor = executor_},
               [owner = weak_from_this(), task] { return receiveOnce(owner, task); });
}

// Takes the result of the one outstanding receive: yields a message, or ends the sequence on a
// failure, then decides whether to receive again. A result for a task that is no longer current is
// dropped.
void DefaultWebSocket::handleReceive(URLSessionWebSocketTask* task, std::optional<URLSessionWebSocketTask::Message> message,
                                     ErrorPtr error) {
    auto* streaming = std::get_if<State::Streaming>(&state_->value);
    if (!streaming || streaming->task.get() != task) return;
    streaming->receiving = false;
    if (error) {
        if (!streaming->draining || streaming->completionError) {
            options_.log.info(std::string(kDecodeFailure), {.error = error});
        }
    } else {
        ++streaming->messageCount;
        // Text and binary messages both become bytes, so they share one decoding path and the
        // consumer gets the raw bytes either way.
        std::vector<std::uint8_t> bytes;
        if (const auto* text = message->text()) {
            bytes.assign(text->begin(), text->end());
        } else {
            bytes = *message->bytes();
        }
        try {
            const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            auto element = decodeWebSocketElement(view, *options_.decoder);
            // The view points into bytes, so decoding must be done before bytes is moved into the
            // yielded value.
            streaming->continuation.yield({std::move(element), std::move(bytes)});
            // Cleared only after a successful yield. A decoding failure jumps past this line, so
            // the demand stands and the next message is requested below.
            streaming->wanted = false;
        } catch (const Error& decoding) {
            options_.log.info(std::string(kDecodeFailure), {.error = decoding.clone()});
        }
    }
    // The close check follows a failed receive only: the task records a
    // close code as soon as the close frame is read, before the messages
    // ahead of it have been received. A receive fails only once the task
    // has completed, so the failure ends the sequence and is logged once.
    if (error) {
        // A task that completed cleanly ends the sequence normally once
        // its messages are taken.
        if (streaming->draining && !streaming->completionError) {
            finishStreaming(nullptr);
            return;
        }
        const auto code = task->closeCode();
        finishStreaming(code != URLSessionWebSocketTask::CloseCode::invalid
                            ? webSocketError(WebSocketError::Case::closed, code)
                            : error);
        return;
    }
    // A message that did not decode leaves the consumer waiting.
    if (streaming->wanted || streaming->draining) {
        streaming->receiving = true;
        requestReceive(streaming->task);
    }
}

// Example of a clean completion with two unread messages and no receive outstanding: draining is
// set and a receive starts, two receives yield the messages, and the third fails, which finishes
// the sequence normally. Completions for a connection already finished here are ignored.
void DefaultWebSocket::handleDidComplete(URLSessionWebSocketTask* task, ErrorPtr error) {
    if (std::holds_alternative<State::Idle>(state_->value)) return;
    if (auto* started = std::get_if<State::Started>(&state_->value)) {
        if (started->task.get() != task) {
            options_.log.assertionFailure("Received callback for unexpected task, this is programmer error");
            return;
        }
        auto continuation = started->continuation;
        // Idle is set before the caller is resumed, so it may call stream() again at once. A
        // completion without an error still has to resume by throwing, as there is no stream to
        // return.
        state_->value = State::Idle{};
        continuation.resumeThrowing(error ? error : std::make_shared<CancellationError>());
        return;
    }
    auto& streaming = std::get<State::Streaming>(state_->value);
    if (streaming.task.get() != task) {
        options_.log.assertionFailure("Received callback for unexpected task, this is programmer error");
        return;
    }
    // The messages still queued in the task are taken (no more arrive, so
    // they stay within the task's bound), then the failed receive ends the
    // sequence: normally after a clean completion, else with this error
    // (with the close code when one is known).
    streaming.draining = true;
    streaming.completionError = error;
    // The receive already under way carries the draining on, since handleReceive asks again while
    // draining is set. Starting another here would break the rule of one receive at a time.
    if (streaming.receiving) return;
    streaming.receiving = true;
    requestReceive(streaming.task);
}

// May be called in any state and does nothing outside Streaming, so the sequence is finished once
// per connection. The continuation is copied out and the state set to Idle before finishing, so
// that whatever runs on termination finds the connection already ended.
void DefaultWebSocket::finishStreaming(ErrorPtr error) {
    auto* streaming = std::get_if<State::Streaming>(&state_->value);
    if (!streaming) return;
    auto continuation = streaming->continuation;
    streaming->pingTask.cancel();
    state_->value = State::Idle{};
    if (error) {
        continuation.finish(std::move(error));
    } else {
        continuation.finish();
    }
}

}  // namespace nvk
