#include "ChunksTaskDelegate.h"
#include "TestHTTPSServer.h"
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSessionChunkStream.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nvk {
namespace url_session_chunk_stream_tests {

using test::TestHTTPSServer;
using Chunk = std::vector<std::uint8_t>;
using Disposition = URLSessionDataDelegate::ResponseDisposition;

std::string patternBody(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(TestHTTPSServer::bodyByte(i));
    return text;
}

std::string joined(const std::vector<Chunk>& chunks) {
    std::string text;
    for (const auto& chunk : chunks) text.append(chunk.begin(), chunk.end());
    return text;
}

// The caller's own delegate: records what is passed on to it and answers
// every response with cancel, which must not matter.
class ProxiedDataDelegate final : public URLSessionDataDelegate {
public:
    void didReceiveResponse(URLSession&, URLSessionDataTask&, const std::shared_ptr<const URLResponse>&,
                            ResponseCompletionHandler completionHandler) override {
        std::lock_guard lock(mutex);
        ++responses;
        completionHandler(Disposition::cancel);
    }
    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        std::lock_guard lock(mutex);
        chunks.push_back(data.toVector());
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& failure) override {
        {
            std::lock_guard lock(mutex);
            ++completions;
            error = failure;
        }
        changed.notify_all();
    }
    // The completion's error code (0 for none), once it has come.
    std::optional<std::int64_t> waitForCompletion() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [this] { return completions > 0; })) return std::nullopt;
        return error ? error->code() : 0;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int responses = 0;
    int completions = 0;
    std::vector<Chunk> chunks;
    ErrorPtr error;
};

// Not a data delegate: it sees only completions.
class CompletionOnlyDelegate final : public URLSessionTaskDelegate {
public:
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& failure) override {
        ++completions;
        error = failure;
    }
    int completions = 0;
    ErrorPtr error;
};

struct Read {
    std::vector<Chunk> chunks;
    std::int64_t errorCode = 0;
};

// Reads the stream to its end, pausing after each chunk when asked.
Async<Read> readAll(URLSessionChunkStream::Chunks chunks, Duration pause = Duration::zero()) {
    Read read;
    try {
        while (auto chunk = co_await chunks.next()) {
            read.chunks.push_back(chunk->toVector());
            if (pause > Duration::zero()) co_await sleep(pause);
        }
    } catch (const Error& error) {
        read.errorCode = error.code();
    }
    co_return read;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process holds on the heap now: live allocations, not what the
// allocator keeps back (the sanitizer's quarantine of freed blocks grows
// with any traffic, the in-process server's included).
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Polls condition for up to 30 s.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 30000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

std::int64_t thrownCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

class URLSessionChunkStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLSessionConfiguration configuration;
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        session = URLSession::make(configuration);
    }
    URL url(const std::string& path) const { return *URL::parse(server.url(path)); }
    URLSessionChunkStream start(const std::string& path) { return blockingWait(chunks(*session, url(path), proxy)); }

    TestHTTPSServer server;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<ProxiedDataDelegate> proxy = std::make_shared<ProxiedDataDelegate>();
};

// Every piece the session delivers is one element, in order, also for a
// consumer far slower than the connection.
TEST_F(URLSessionChunkStreamTest, StreamsEachDeliveredPieceAsOneElement) {
    struct Case {
        std::string path;
        int status;
        std::string body;
        Duration pause;
    };
    const Case cases[] = {
        {"/bytes/300000", 200, patternBody(300'000), Duration::zero()},
        {"/chunked/100000", 200, patternBody(100'000), Duration::zero()},
        {"/slow/20000", 200, patternBody(20'000), Duration::milliseconds(5)},
        {"/bytes/2000000", 200, patternBody(2'000'000), Duration::milliseconds(5)},
        {"/status/404", 404, "status 404", Duration::zero()},
        {"/status/500", 500, "status 500", Duration::zero()},
        {"/empty", 200, "", Duration::zero()},
    };
    for (const auto& c : cases) {
        proxy = std::make_shared<ProxiedDataDelegate>();
        auto [stream, response] = start(c.path);
        ASSERT_NE(response, nullptr) << c.path;
        EXPECT_EQ(response->asHTTP()->statusCode(), c.status) << c.path;
        const Read read = blockingWait(readAll(std::move(stream), c.pause));
        EXPECT_EQ(read.errorCode, 0) << c.path;
        EXPECT_TRUE(joined(read.chunks) == c.body) << c.path;
        EXPECT_EQ(proxy->waitForCompletion(), 0) << c.path;
        // Neither merged nor split: the proxied delegate saw the same pieces.
        EXPECT_TRUE(read.chunks == proxy->chunks) << c.path;
        // The proxied cancel answer was ignored.
        EXPECT_EQ(proxy->responses, 1) << c.path;
    }
}

// A peer that sends without end to a consumer that reads nothing: the load
// pauses once the gate's mark waits untaken and holds there; taking pieces
// resumes it, every byte in order.
TEST_F(URLSessionChunkStreamTest, AConsumerThatReadsNothingPausesTheLoadAndTakingResumesIt) {
    using Gate = detail::BodyReadGate;
    // A first load, unmeasured, sets up what later ones share (the
    // session's engine, its TLS context).
    ASSERT_EQ(blockingWait(readAll(start("/bytes/10").chunks)).errorCode, 0);
    const std::size_t before = heapInUse();
    auto loaded = blockingWait(chunks(*session, url("/chunked/1073741824"), nullptr));
    const auto* gate = loaded.chunks.readGate();
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(eventually([&] { return gate->pauses() > 0; }));
    const std::size_t held = gate->unread();
    EXPECT_GT(held, Gate::kResumeMark);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(gate->unread(), held);
    EXPECT_EQ(gate->pauses(), 1u);
    // The gate's mark and a few MiB for the session and the server.
    const std::size_t grew = heapInUse() - std::min(before, heapInUse());
    EXPECT_LT(grew, Gate::kPauseMark + (std::size_t{8} << 20)) << "bytes";
    auto& stream = loaded.chunks;

    const std::size_t wanted = 4 * Gate::kPauseMark;
    std::size_t offset = 0;
    std::size_t wrong = 0;
    blockingWait([&]() -> Async<void> {
        while (offset < wanted) {
            auto chunk = co_await stream.next();
            if (!chunk) break;
            for (const std::uint8_t byte : *chunk) wrong += byte != static_cast<std::uint8_t>(TestHTTPSServer::bodyByte(offset++));
        }
    }());
    EXPECT_GE(offset, wanted);
    EXPECT_EQ(wrong, 0u);
    // Resumed as the consumer took, and paused again at the same mark.
    EXPECT_TRUE(eventually([&] { return gate->pauses() > 1; }));
    EXPECT_LE(gate->peakUnread(), Gate::kPauseMark);
}

TEST_F(URLSessionChunkStreamTest, FailureMidBodyComesAfterTheChunksThatArrived) {
    auto [stream, response] = start("/drop/100000");
    EXPECT_EQ(response->expectedContentLength(), 100000);
    const Read read = blockingWait(readAll(std::move(stream)));
    EXPECT_EQ(joined(read.chunks), patternBody(1000));
    EXPECT_EQ(read.errorCode, -1005);
}

TEST_F(URLSessionChunkStreamTest, FailureBeforeTheResponseIsThrownByTheCaller) {
    URLSessionConfiguration untrusting;
    auto other = URLSession::make(untrusting);
    EXPECT_EQ(thrownCode([&] { blockingWait(chunks(*other, url("/bytes/10"), proxy)); }), -1202);
    EXPECT_EQ(proxy->waitForCompletion(), -1202);
}

TEST_F(URLSessionChunkStreamTest, DroppingTheStreamBeforeTheEndCancelsTheTask) {
    {
        auto [stream, response] = start("/gated/100000");
        auto first = blockingWait([&]() -> Async<std::optional<BodyChunk>> { co_return co_await stream.next(); }());
        ASSERT_TRUE(first);
    }
    EXPECT_EQ(proxy->waitForCompletion(), -999);
    server.releaseGate();
}

TEST_F(URLSessionChunkStreamTest, CancellingTheConsumerMidBodyCancelsTheTask) {
    auto [stream, response] = start("/gated/100000");
    auto gotFirst = std::make_shared<std::atomic<bool>>(false);
    Task<Read> consumer([stream = std::move(stream), gotFirst]() mutable -> Async<Read> {
        Read read;
        while (auto chunk = co_await stream.next()) {
            read.chunks.push_back(chunk->toVector());
            *gotFirst = true;
        }
        co_return read;
    });
    ASSERT_TRUE(eventually([&] { return gotFirst->load(); }));
    consumer.cancel();
    EXPECT_EQ(proxy->waitForCompletion(), -999);
    const Read read = blockingWait(consumer);
    EXPECT_LT(joined(read.chunks).size(), 100000u);
    server.releaseGate();
}

// Runs operation in a task that is cancelled before it starts.
Async<URLSessionChunkStream> startInCancelledTask(std::function<Async<URLSessionChunkStream>()> operation) {
    auto gate = AsyncStream<int>::makeStream();
    Task<URLSessionChunkStream> task([stream = gate.stream, operation]() -> Async<URLSessionChunkStream> {
        co_await stream.next();  // ends once the task is cancelled
        co_return co_await operation();
    });
    task.cancel();
    co_return co_await task.value();
}

TEST_F(URLSessionChunkStreamTest, CancelledCallerReceivesTheSessionsCancellation) {
    auto owner = session;
    auto delegate = proxy;
    const URL stalled = url("/stall");
    std::function<Async<URLSessionChunkStream>()> load = [owner, stalled, delegate] {
        return chunks(*owner, stalled, delegate);
    };
    // Already cancelled when it calls.
    EXPECT_EQ(thrownCode([&] { blockingWait(startInCancelledTask(load)); }), -999);
    EXPECT_EQ(proxy->waitForCompletion(), -999);

    // Cancelled while it waits for the response.
    proxy = std::make_shared<ProxiedDataDelegate>();
    delegate = proxy;
    Task<URLSessionChunkStream> waiting([owner, stalled, delegate] { return chunks(*owner, stalled, delegate); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting.cancel();
    EXPECT_EQ(thrownCode([&] { blockingWait(waiting); }), -999);
    EXPECT_EQ(proxy->waitForCompletion(), -999);
}

// Callbacks the local server cannot produce, driven by hand on a task whose
// real load stalls.
class ScriptedChunksTest : public URLSessionChunkStreamTest {
protected:
    void begin(std::shared_ptr<URLSessionTaskDelegate> proxied) {
        task = session->dataTask(url("/stall"));
        caller = Task<URLSessionChunkStream>([this, proxied] { return detail::chunks(task, proxied); });
        // Resumed only once the caller waits.
        ASSERT_TRUE(eventually([&] { return task->state() == URLSessionTask::State::running; }));
        delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(task->delegate());
        ASSERT_NE(delegate, nullptr);
    }
    std::shared_ptr<const URLResponse> response(int status) const {
        return std::make_shared<HTTPURLResponse>(task->originalRequest().url, status, HTTPURLResponse::HeaderFields{});
    }
    void TearDown() override {
        if (task) task->cancel();
        setConcurrencyMisuseHandler(nullptr);
    }

    std::shared_ptr<URLSessionDataTask> task;
    std::optional<Task<URLSessionChunkStream>> caller;
    std::shared_ptr<URLSessionDataDelegate> delegate;
};

TEST_F(ScriptedChunksTest, CompletionWithNeitherResponseNorErrorEndsTheWaitWithAnError) {
    auto completionOnly = std::make_shared<CompletionOnlyDelegate>();
    begin(completionOnly);
    delegate->didCompleteWithError(*session, *task, nullptr);
    EXPECT_EQ(thrownCode([&] { blockingWait(*caller); }), -1011);
    EXPECT_EQ(completionOnly->completions, 1);
    EXPECT_EQ(completionOnly->error, nullptr);
}

TEST_F(ScriptedChunksTest, SecondResponseDoesNotResumeTheCallerAgainAndChunksKeepTheirBounds) {
    std::vector<std::string> misuse;
    setConcurrencyMisuseHandler([&](std::string_view message) { misuse.emplace_back(message); });
    begin(proxy);
    std::vector<Disposition> answers;
    auto record = [&](Disposition disposition) { answers.push_back(disposition); };

    delegate->didReceiveResponse(*session, *task, response(200), record);
    auto [stream, first] = blockingWait(*caller);
    EXPECT_EQ(first->asHTTP()->statusCode(), 200);
    delegate->didReceiveResponse(*session, *task, response(206), record);
    EXPECT_EQ(answers, (std::vector<Disposition>{Disposition::allow, Disposition::allow}));
    EXPECT_EQ(proxy->responses, 2);

    const std::vector<Chunk> sent = {{'a'}, {'b', 'c'}, {'d', 'e', 'f'}};
    for (const auto& chunk : sent) delegate->didReceiveData(*session, *task, chunk);
    delegate->didCompleteWithError(*session, *task, std::make_shared<URLError>(URLError::Code::networkConnectionLost));
    const Read read = blockingWait(readAll(std::move(stream)));
    EXPECT_EQ(read.chunks, sent);
    EXPECT_EQ(read.errorCode, -1005);
    EXPECT_EQ(proxy->chunks, sent);
    EXPECT_TRUE(misuse.empty());
    // The proxied cancel answers did not cancel the task.
    EXPECT_EQ(task->state(), URLSessionTask::State::running);
}

TEST_F(URLSessionChunkStreamTest, CollectReadsAByteSequenceToItsEnd) {
    auto [bytes, response] = blockingWait(session->bytes(url("/chunked/50000")));
    const auto all = blockingWait(collect(std::move(bytes)));
    EXPECT_EQ(std::string(all.begin(), all.end()), patternBody(50000));

    auto dropped = blockingWait(session->bytes(url("/drop/100000")));
    EXPECT_EQ(thrownCode([&] { blockingWait(collect(std::move(dropped.bytes))); }), -1005);
}

}  // namespace url_session_chunk_stream_tests
}  // namespace nvk
