// The chunk stream moving 100 MB over loopback HTTPS, against the curl
// command line fetching the same URL into /dev/null. Both trust the test
// authority; the server is the URL session's test server in this process.

#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/URLSessionChunkStream.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

extern char** environ;

namespace nvk {
namespace url_session_chunk_stream_bench {

constexpr std::size_t kBodySize = 100 * 1000 * 1000;

test::TestHTTPSServer& server() {
    static auto* instance = new test::TestHTTPSServer();
    return *instance;
}

std::string bodyURL() { return server().url("/stream/" + std::to_string(kBodySize)); }

std::shared_ptr<URLSession> makeSession() {
    URLSessionConfiguration configuration;
    configuration.extraCertificateAuthorityFile = test::TestHTTPSServer::authorityFile();
    return URLSession::make(configuration);
}

Async<std::size_t> drain(URLSession& session, URL url) {
    auto [stream, response] = co_await chunks(session, url, nullptr);
    std::size_t total = 0;
    while (auto chunk = co_await stream.next()) total += chunk->size();
    co_return total;
}

void consume(URLSession& session, benchmark::State& state) {
    const std::size_t total = blockingWait(drain(session, *URL::parse(bodyURL())));
    if (total != kBodySize) state.SkipWithError("short body");
}

std::size_t loadWithCountingDelegate(URLSession& session);

// A new session (trust store, connection, TLS handshake) each time, as curl
// starts from nothing each time.
void BM_ChunkStream_100MB(benchmark::State& state) {
    for (auto _ : state) consume(*makeSession(), state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

// One session for every iteration: its connection is reused.
void BM_ChunkStream_100MB_WarmSession(benchmark::State& state) {
    auto session = makeSession();
    for (auto _ : state) consume(*session, state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

// The session alone: a data delegate that only counts, no stream.
void BM_DataTask_100MB(benchmark::State& state) {
    for (auto _ : state) {
        if (loadWithCountingDelegate(*makeSession()) != kBodySize) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

// glibc returns the free top of a thread's heap to the kernel once it
// exceeds its trim threshold (128 KiB at start), and the pieces are
// allocated on the session thread but freed by the consumer, so an untouched
// allocator maps and faults in much of the body afresh. glibc raises the
// threshold by itself the first time the process frees a large block (any
// process that has drawn a window or held a large buffer has); these
// variants do that first, to show the stream in that state.
void adaptAllocator() {
    static const bool adapted = [] {
        void* block = std::malloc(8 * 1024 * 1024);
        benchmark::DoNotOptimize(block);
        std::free(block);
        return true;
    }();
    benchmark::DoNotOptimize(adapted);
}

void BM_ChunkStream_100MB_AdaptedAllocator(benchmark::State& state) {
    adaptAllocator();
    BM_ChunkStream_100MB(state);
}

void BM_ChunkStream_100MB_WarmSession_AdaptedAllocator(benchmark::State& state) {
    adaptAllocator();
    BM_ChunkStream_100MB_WarmSession(state);
}

class CountingDelegate final : public URLSessionDataDelegate {
public:
    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override { total_ += data.size(); }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) override {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    std::size_t wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return total_;
    }

private:
    std::size_t total_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

std::size_t loadWithCountingDelegate(URLSession& session) {
    auto delegate = std::make_shared<CountingDelegate>();
    auto task = session.dataTask(*URL::parse(bodyURL()));
    task->setDelegate(delegate);
    task->resume();
    return delegate->wait();
}

void BM_CurlCommand_100MB(benchmark::State& state) {
    const std::string url = bodyURL();
    const std::string authority = test::TestHTTPSServer::authorityFile();
    const char* argv[] = {"curl", "-sS", "-o", "/dev/null", "--cacert", authority.c_str(), url.c_str(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("cannot start curl");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
// The adapted variants come last: the allocator keeps its raised threshold.
BENCHMARK(BM_CurlCommand_100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ChunkStream_100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ChunkStream_100MB_WarmSession)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DataTask_100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ChunkStream_100MB_AdaptedAllocator)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ChunkStream_100MB_WarmSession_AdaptedAllocator)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace url_session_chunk_stream_bench
}  // namespace nvk
