// What an awaited load may cost its caller, against a peer that tries to
// make it cost more: a length it never sends, a body without end, a byte at
// a time.

#include "LoopbackHTTPSServer.h"
#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/Task.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/URLCache.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace nvk {
namespace url_session_body_bound_tests {

using namespace std::chrono_literals;
using Options = URLSession::DataOptions;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

// GET and POST alike (a POST's body is read first):
//   /declares-tib/hold   Content-Length 1 TiB, five bytes, then nothing
//   /declares-tib/close  the same, then closes the connection
//   /endless             chunked, 64 KiB at a time, until the client goes
//   /drip                chunked, one byte every 0.4 s, until the client goes
class HostilePeer {
public:
    HostilePeer() : server_([this](httplib::Server& server) { addRoutes(server); }) {}

    URL url(const std::string& path) const { return *URL::parse(server_.url(path)); }
    std::uint64_t bytesSent() const { return sent_.load(); }

private:
    void addRoutes(httplib::Server& server) {
        const auto both = [&](const std::string& pattern, const httplib::Server::Handler& handler) {
            server.Get(pattern, handler);
            server.Post(pattern, handler);
        };
        both(R"(/declares-tib/(hold|close))", [this](const httplib::Request& request, httplib::Response& response) {
            const bool hold = request.matches[1] == "hold";
            response.set_content_provider(kTiB, "application/octet-stream",
                                          [this, hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset == 0) return sink.write("hello", 5);
                                              if (hold) server_.sleepUnlessStopped(60s);
                                              return false;
                                          });
        });
        both("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'e');
                if (server_.isStopping() || !sink.write(block.data(), block.size())) return false;
                sent_ += block.size();
                return true;
            });
        });
        both("/drip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                if (!sink.write("d", 1)) return false;
                ++sent_;
                server_.sleepUnlessStopped(400ms);
                return !server_.isStopping();
            });
        });
    }

    std::atomic<std::uint64_t> sent_{0};
    test::LoopbackHTTPSServer server_;
};

std::shared_ptr<URLSession> makeSession(URLSessionConfiguration configuration = {}) {
    configuration.extraCertificateAuthorityFile = test::TestHTTPSServer::authorityFile();
    return URLSession::make(configuration);
}

Options withDeadline(Options options, std::chrono::milliseconds deadline) {
    options.deadline = deadline;
    return options;
}

Options discarding(std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
    Options options;
    options.discardBody = true;
    options.deadline = deadline;
    return options;
}

Options atMost(std::size_t bytes) {
    Options options;
    options.maxBodyBytes = bytes;
    return options;
}

// A path loaded with options, and the failure it must end with.
struct RefusalCase {
    const char* path;
    Options options;
    URLError::Code code;
    std::string description;
};

// The load's failure; the test fails when it succeeds or throws anything else.
URLError failureOf(Async<URLSession::DataResult> load) {
    try {
        const auto result = blockingWait(std::move(load));
        ADD_FAILURE() << "succeeded with " << result.data.size() << " bytes";
    } catch (const URLError& error) {
        return error;
    }
    return URLError(URLError::Code::unknown);
}

URLRequest post(const URL& url) {
    URLRequest request(url);
    request.httpMethod = "POST";
    return request;
}

std::vector<std::uint8_t> someBytes() { return std::vector<std::uint8_t>(1000, 'u'); }

// A length the answer declares is never what memory is sized by: a caller
// who accepts any length still only gets the bytes that come, and one with
// a bound is refused at once, without reading on.
TEST(URLSessionBodyBoundTest, ADeclaredLengthOfATebibyteFailsTheLoadAndNothingElse) {
    HostilePeer peer;
    const auto session = makeSession();
    const std::string refused = "The response declares a body of 1 TiB, more than the 64 MiB the caller accepts";
    const RefusalCase cases[] = {
        {"/declares-tib/hold", {}, URLError::Code::dataLengthExceedsMaximum, refused},
        {"/declares-tib/close", {}, URLError::Code::dataLengthExceedsMaximum, refused},
        {"/declares-tib/hold", atMost(4), URLError::Code::dataLengthExceedsMaximum,
         "The response declares a body of 1 TiB, more than the 4 bytes the caller accepts"},
        {"/declares-tib/hold", withDeadline(atMost(SIZE_MAX), 1s), URLError::Code::timedOut,
         "The request did not finish within its deadline of 1 s"},
        {"/declares-tib/close", atMost(SIZE_MAX), URLError::Code::networkConnectionLost,
         "The network connection was lost."},
        {"/declares-tib/hold", discarding(1500ms), URLError::Code::timedOut,
         "The request did not finish within its deadline of 1500 ms"},
        {"/declares-tib/close", discarding(), URLError::Code::networkConnectionLost, "The network connection was lost."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.description);
        for (const bool upload : {false, true}) {
            const URL url = peer.url(c.path);
            const auto error = failureOf(upload ? session->upload(post(url), someBytes(), c.options)
                                                : session->data(URLRequest(url), c.options));
            EXPECT_EQ(error.urlErrorCode(), c.code) << "upload " << upload;
            EXPECT_EQ(error.description(), c.description) << "upload " << upload;
            EXPECT_EQ(error.failingURLString(), url.absoluteString());
        }
    }
    // The process and the session go on.
    test::TestHTTPSServer honest;
    EXPECT_EQ(blockingWait(session->data(URLRequest(*URL::parse(honest.url("/bytes/300000"))))).data.size(), 300'000u);
}

// Hands the test the task of an awaited load.
class TaskCatcher final : public URLSessionTaskDelegate {
public:
    void didCreateTask(URLSession&, URLSessionTask& task) override {
        std::lock_guard lock(mutex_);
        task_ = std::static_pointer_cast<URLSessionDataTask>(task.shared_from_this());
    }
    std::shared_ptr<URLSessionDataTask> task() {
        std::lock_guard lock(mutex_);
        return task_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<URLSessionDataTask> task_;
};

template <class Predicate>
bool waitUntil(Predicate predicate) {
    const auto until = Clock::now() + 30s;  // failure guard only
    while (!predicate() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return predicate();
}

TEST(URLSessionBodyBoundTest, AnEndlessBodyFailsAtTheBound) {
    HostilePeer peer;
    const auto session = makeSession();
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        Options options;
        std::uint64_t bound;
        std::string description;
    };
    const Case cases[] = {
        {{}, 64 * kMiB, "The response body exceeds the 64 MiB the caller accepts"},
        {atMost(kMiB + 1), kMiB + 1, "The response body exceeds the 1048577 bytes the caller accepts"},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = peer.bytesSent();
        const auto error = failureOf(session->data(URLRequest(peer.url("/endless")), c.options));
        EXPECT_EQ(error.urlErrorCode(), URLError::Code::dataLengthExceedsMaximum);
        EXPECT_EQ(error.description(), c.description);
        // Read up to the bound and not on: what the peer got out beyond it
        // sat in socket buffers.
        EXPECT_GT(peer.bytesSent() - before, c.bound - 64 * 1024);
        EXPECT_LT(peer.bytesSent() - before, c.bound + 32 * kMiB);
    }
}

// Dropped, a body has no bound (whatever maxBodyBytes says): the load reads
// on, keeps nothing, and ends when the caller or the body does.
TEST(URLSessionBodyBoundTest, ADroppedBodyHasNoBoundAndKeepsNothing) {
    HostilePeer peer;
    const auto session = makeSession();
    auto catcher = std::make_shared<TaskCatcher>();
    Options options = discarding();
    options.maxBodyBytes = 1 << 20;
    Task<URLSession::DataResult> dropping([&]() { return session->data(URLRequest(peer.url("/endless")), options, catcher); });
    ASSERT_TRUE(waitUntil([&] {
        const auto task = catcher->task();
        return task && (task->countOfBytesReceived() > 8 << 20 || task->state() == URLSessionTask::State::completed);
    }));
    ASSERT_EQ(catcher->task()->state(), URLSessionTask::State::running);
    catcher->task()->cancel();
    try {
        blockingWait(dropping);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlErrorCode(), URLError::Code::cancelled);
    }

    test::TestHTTPSServer honest;
    auto counted = std::make_shared<TaskCatcher>();
    const auto dropped =
        blockingWait(session->data(URLRequest(*URL::parse(honest.url("/stream/4194304"))), options, counted));
    EXPECT_TRUE(dropped.data.empty());
    EXPECT_EQ(dropped.response->asHTTP()->statusCode(), 200);
    EXPECT_EQ(counted->task()->countOfBytesReceived(), 4 << 20);
}

// A peer that keeps the connection alive with a byte now and then never
// trips the idle time-out; the whole-request deadline (or the session's
// resource time-out, when shorter) gives it up all the same.
TEST(URLSessionBodyBoundTest, ADrippingOrSilentPeerIsGivenUpAtTheDeadline) {
    HostilePeer peer;
    test::TestHTTPSServer silent;
    URLSessionConfiguration shortResource;
    shortResource.timeoutIntervalForResource = 1.5;
    const auto session = makeSession();
    const auto limited = makeSession(shortResource);
    struct Case {
        const char* name;
        std::shared_ptr<URLSession> session;
        URL url;
        bool upload;
        Options options;
        std::chrono::milliseconds expected;
        std::string description;
    };
    const Case cases[] = {
        {"drip", session, peer.url("/drip"), false, withDeadline({}, 1200ms), 1200ms,
         "The request did not finish within its deadline of 1200 ms"},
        {"drip, upload", session, peer.url("/drip"), true, withDeadline({}, 1200ms), 1200ms,
         "The request did not finish within its deadline of 1200 ms"},
        {"drip, dropped", session, peer.url("/drip"), true, discarding(1200ms), 1200ms,
         "The request did not finish within its deadline of 1200 ms"},
        {"no head", session, *URL::parse(silent.url("/stall")), false, withDeadline({}, 1s), 1s,
         "The request did not finish within its deadline of 1 s"},
        {"the session's limit", limited, peer.url("/drip"), false, {}, 1500ms, "The request timed out."},
        {"the shorter of both", limited, peer.url("/drip"), true, withDeadline({}, 60s), 1500ms, "The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = Clock::now();
        const auto error = failureOf(c.upload ? c.session->upload(post(c.url), someBytes(), c.options)
                                              : c.session->data(URLRequest(c.url), c.options));
        const auto took = Clock::now() - started;
        EXPECT_EQ(error.urlErrorCode(), URLError::Code::timedOut);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_GE(took, c.expected);
        EXPECT_LT(took, c.expected + 20s);  // well before the idle time-out (60 s)
    }
    EXPECT_GE(peer.bytesSent(), 10u);  // the drip did flow
}

// Answers "bounded.example" from memory: "/declares-tib" a head declaring
// 1 TiB, "/pieces" a hundred pieces of 1 KiB, "/hang" nothing.
class BoundedProtocol final : public URLProtocol {
public:
    using URLProtocol::URLProtocol;

    void startLoading() override {
        auto client = this->client();
        const std::string path = request().url.path();
        if (!client || path == "/hang") return;
        HTTPURLResponse::HeaderFields fields;
        if (path == "/declares-tib") fields.emplace_back("Content-Length", std::to_string(kTiB));
        client->didReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url, 200, fields),
                                   URLCacheStoragePolicy::allowed);
        for (int i = 0; i < 100 && path == "/pieces"; ++i) client->didLoadData(*this, std::vector<std::uint8_t>(1024, 'p'));
        client->didFinishLoading(*this);
    }
    void stopLoading() override {}
};

TEST(URLSessionBodyBoundTest, AProtocolHandlersLoadIsHeldToTheSameOptions) {
    URLSessionConfiguration configuration;
    configuration.protocolClasses.push_back(std::make_shared<const URLProtocolClass>(URLProtocolClass{
        .name = "bounded",
        .canInit = [](const URLRequest& request) { return request.url.host() == "bounded.example"; },
        .canonicalRequest = [](const URLRequest& request) { return request; },
        .make = [](URLRequest request, std::weak_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            return std::make_shared<BoundedProtocol>(std::move(request), std::move(client));
        },
    }));
    const auto session = URLSession::make(configuration);
    const auto url = [](const std::string& path) { return URLRequest(*URL::parse("https://bounded.example" + path)); };
    const RefusalCase cases[] = {
        {"/declares-tib", {}, URLError::Code::dataLengthExceedsMaximum,
         "The response declares a body of 1 TiB, more than the 64 MiB the caller accepts"},
        {"/pieces", atMost(10 * 1024), URLError::Code::dataLengthExceedsMaximum,
         "The response body exceeds the 10 KiB the caller accepts"},
        {"/hang", withDeadline({}, 300ms), URLError::Code::timedOut, "The request did not finish within its deadline of 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto error = failureOf(session->data(url(c.path), c.options));
        EXPECT_EQ(error.urlErrorCode(), c.code);
        EXPECT_EQ(error.description(), c.description);
    }
    EXPECT_EQ(blockingWait(session->data(url("/pieces"), atMost(100 * 1024))).data.size(), 100u * 1024);
    EXPECT_TRUE(blockingWait(session->data(url("/pieces"), discarding())).data.empty());
    EXPECT_TRUE(blockingWait(session->data(url("/declares-tib"), discarding())).data.empty());
}

// The response cache never hands a caller more than it accepts, and a
// dropped body is not kept as the answer.
TEST(URLSessionBodyBoundTest, TheCacheKeepsToTheCallersOptions) {
    test::TestHTTPSServer server;
    URLSessionConfiguration configuration;
    configuration.urlCache = std::make_shared<URLCache>(1 << 20, 0);
    const auto session = makeSession(configuration);
    const auto load = [&](const std::string& path, Options options) {
        const auto result = blockingWait(session->data(URLRequest(*URL::parse(server.url(path))), options));
        return std::string(result.data.begin(), result.data.end());
    };
    EXPECT_EQ(load("/cached/60", {}), "1");
    EXPECT_EQ(load("/cached/60", discarding()), "");
    const auto error = failureOf(session->data(URLRequest(*URL::parse(server.url("/cached/60"))), atMost(0)));
    EXPECT_EQ(error.urlErrorCode(), URLError::Code::dataLengthExceedsMaximum);
    EXPECT_EQ(error.description(), "The response body exceeds the 0 bytes the caller accepts");
    EXPECT_EQ(load("/cached/60", {}), "1");  // still kept

    EXPECT_EQ(load("/cached/61", discarding()), "");
    EXPECT_EQ(load("/cached/61", {}), "3");  // loaded: the dropped answer was not kept
}

// What a download reported: the most bytes its file held, the length of the
// finished file, and how it ended.
class DownloadWatch final : public URLSessionDownloadDelegate {
public:
    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t written, std::int64_t) override {
        std::lock_guard lock(mutex_);
        mostWritten = std::max(mostWritten, written);
    }
    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const URL& location) override {
        std::lock_guard lock(mutex_);
        finishedBytes = static_cast<std::int64_t>(std::filesystem::file_size(location.path()));
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
        std::lock_guard lock(mutex_);
        failure = error;
        ended = true;
    }
    bool hasEnded() {
        std::lock_guard lock(mutex_);
        return ended;
    }

    std::mutex mutex_;
    std::int64_t mostWritten = 0;
    std::int64_t finishedBytes = -1;
    ErrorPtr failure;
    bool ended = false;
};

// A download's file is held to its bound: a stated length beyond it is
// refused at the head, a body without end is stopped at it, and a file of
// exactly the bound is whole.
TEST(URLSessionBodyBoundTest, ADownloadNeverWritesPastItsBound) {
    HostilePeer peer;
    test::TestHTTPSServer honest;
    const auto session = makeSession();
    struct Case {
        URL url;
        std::uint64_t bound;
        std::string description;  // empty: the download finishes
    };
    const Case cases[] = {
        {peer.url("/declares-tib/hold"), 1 << 20,
         "The response declares a body of 1 TiB, more than the 1 MiB the caller accepts"},
        {peer.url("/endless"), 1 << 20, "The response body exceeds the 1 MiB the caller accepts"},
        {*URL::parse(honest.url("/bytes/300000")), 300000, ""},
    };
    for (const auto& c : cases) {
        auto task = session->downloadTask(c.url);
        auto watch = std::make_shared<DownloadWatch>();
        task->setDelegate(watch);
        task->setMaxFileBytes(c.bound);
        task->resume();
        const auto until = Clock::now() + 30s;  // failure guard only
        while (!watch->hasEnded() && Clock::now() < until) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(watch->hasEnded()) << c.url.absoluteString();
        std::lock_guard lock(watch->mutex_);
        EXPECT_LE(watch->mostWritten, static_cast<std::int64_t>(c.bound)) << c.url.absoluteString();
        if (c.description.empty()) {
            EXPECT_EQ(watch->failure, nullptr);
            EXPECT_EQ(watch->finishedBytes, static_cast<std::int64_t>(c.bound));
            continue;
        }
        const auto* error = dynamic_cast<const URLError*>(watch->failure.get());
        ASSERT_NE(error, nullptr) << c.url.absoluteString();
        EXPECT_EQ(error->urlErrorCode(), URLError::Code::dataLengthExceedsMaximum);
        EXPECT_EQ(error->description(), c.description);
        EXPECT_EQ(watch->finishedBytes, -1);
    }
}

// A peer that frames a chunked answer itself, to send what follows the
// body: one body byte "x", then
//   /trailers/many    trailer lines of 1 KiB, 256 MiB of them
//   /trailers/long    one trailer line of 100 MiB
//   /trailers/cookie  "Set-Cookie: trailer=1" and a small trailer (the
//                     head sets "head=1")
// and GET /head/<n>   n header lines of 1 KiB before the body.
class TrailingPeer {
public:
    static constexpr std::uint64_t kTrailerBytes = std::uint64_t{256} << 20;
    static constexpr std::uint64_t kLongLine = std::uint64_t{100} << 20;

    TrailingPeer() : server_([this](httplib::Server& server) { addRoutes(server); }) {}

    URL url(const std::string& path) const { return *URL::parse(server_.url(path)); }
    std::uint64_t bytesSent() const { return sent_.load(); }

private:
    // Writes what make(offset) gives until it gives nothing, the client
    // goes or the server stops.
    template <class Make>
    void framed(httplib::Response& response, Make make) {
        response.set_header("Transfer-Encoding", "chunked");
        response.set_header("Set-Cookie", "head=1; Path=/");
        response.set_content_provider("application/octet-stream",
                                      [this, make](std::size_t offset, httplib::DataSink& sink) {
                                          const std::string piece = make(offset);
                                          if (piece.empty()) {
                                              sink.done();
                                              return true;
                                          }
                                          if (server_.isStopping() || !sink.write(piece.data(), piece.size())) return false;
                                          sent_ += piece.size();
                                          return true;
                                      });
    }

    void addRoutes(httplib::Server& server) {
        static const std::string start = "1\r\nx\r\n0\r\n";
        server.Get("/trailers/many", [this](const httplib::Request&, httplib::Response& response) {
            framed(response, [](std::size_t offset) -> std::string {
                if (offset == 0) return start;
                if (offset >= kTrailerBytes) return offset == kTrailerBytes + start.size() ? "" : "\r\n";
                static const std::string lines = [] {
                    std::string line = "X-Pad: " + std::string(1024 - 9, 'p') + "\r\n", block;
                    while (block.size() < 64 * 1024) block += line;
                    return block;
                }();
                return lines;
            });
        });
        server.Get("/trailers/long", [this](const httplib::Request&, httplib::Response& response) {
            framed(response, [](std::size_t offset) -> std::string {
                if (offset == 0) return start + "X-Long: ";
                const std::size_t body = offset - start.size() - 8;
                if (body < kLongLine) return std::string(64 * 1024, 'l');
                return body == kLongLine ? "\r\n\r\n" : "";
            });
        });
        server.Get("/trailers/cookie", [this](const httplib::Request&, httplib::Response& response) {
            framed(response, [](std::size_t offset) -> std::string {
                return offset == 0 ? start + "Set-Cookie: trailer=1; Path=/\r\nX-Small: 1\r\n\r\n" : "";
            });
        });
        server.Get(R"(/head/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const int lines = std::stoi(request.matches[1]);
            for (int i = 0; i < lines; ++i) response.set_header("X-Head-" + std::to_string(i), std::string(1000, 'h'));
            response.set_content("x", "text/plain");
        });
        server.Get(R"(/head-line/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Long", std::string(std::stoul(request.matches[1]), 'h'));
            response.set_content("x", "text/plain");
        });
    }

    std::atomic<std::uint64_t> sent_{0};
    test::LoopbackHTTPSServer server_;
};

// The growth of this process's peak resident set while run runs, in KiB.
template <class Run>
long peakGrowthKiB(Run run) {
    const auto status = [](const std::string& key) {
        std::ifstream file("/proc/self/status");
        for (std::string line; std::getline(file, line);) {
            if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
        }
        return 0L;
    };
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = status("VmRSS");
    run();
    return status("VmHWM") - before;
}

// How one awaited form loads a URL: the body it got, or its failure.
struct Outcome {
    std::string body;
    std::optional<URLError> failure;
};

Outcome loadByData(URLSession& session, const URL& url) {
    try {
        const auto result = blockingWait(session.data(URLRequest(url)));
        return {std::string(result.data.begin(), result.data.end()), std::nullopt};
    } catch (const URLError& error) {
        return {"", error};
    }
}

Outcome loadByBytes(URLSession& session, const URL& url) {
    Outcome outcome;
    try {
        auto result = blockingWait(session.bytes(URLRequest(url)));
        auto it = result.bytes.makeAsyncIterator();
        blockingWait([&]() -> Async<void> {
            while (auto chunk = co_await it.next()) {
                outcome.body.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
            }
        }());
    } catch (const URLError& error) {
        outcome.failure = error;
    }
    return outcome;
}

Outcome loadByDownload(URLSession& session, const URL& url) {
    try {
        const auto result = blockingWait(session.download(URLRequest(url)));
        std::ifstream file(result.location.path());
        std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::filesystem::remove(result.location.path());
        return {body, std::nullopt};
    } catch (const URLError& error) {
        return {"", error};
    }
}

using Load = Outcome (*)(URLSession&, const URL&);
const std::pair<const char*, Load> kLoads[] = {
    {"data", &loadByData}, {"bytes", &loadByBytes}, {"download", &loadByDownload}};

// What follows a chunked body (trailer lines) is never kept: endless
// trailers fail the load at the head's bound, one endless trailer line
// fails it where curl stops buffering it, and either costs a few MiB,
// through every awaited form.
TEST(URLSessionBodyBoundTest, TrailersWithoutEndFailTheLoadAndKeepNothing) {
    TrailingPeer peer;
    const auto session = makeSession();
    // A first load, unmeasured, sets up what every later one shares (the
    // session's engine, its TLS context).
    ASSERT_FALSE(loadByData(*session, peer.url("/trailers/cookie")).failure.has_value());
    for (const auto& [name, load] : kLoads) {
        for (const auto& [path, description] :
             {std::pair{"/trailers/many", "The response head exceeds the 256 KiB the session accepts"},
              std::pair{"/trailers/long", "A trailer line of the response is longer than the session reads"}}) {
            SCOPED_TRACE(std::string(name) + " " + path);
            const std::uint64_t before = peer.bytesSent();
            Outcome outcome;
            const long grew = peakGrowthKiB([&] { outcome = load(*session, peer.url(path)); });
            ASSERT_TRUE(outcome.failure.has_value()) << "succeeded with " << outcome.body.size() << " bytes";
            EXPECT_EQ(outcome.failure->urlErrorCode(), URLError::Code::dataLengthExceedsMaximum);
            EXPECT_EQ(outcome.failure->description(), description);
            EXPECT_LT(grew, 24 * 1024) << "KiB";
            // The load stopped reading near the bound; what the peer got
            // out beyond it sat in socket buffers.
            EXPECT_LT(peer.bytesSent() - before, std::uint64_t{32} << 20);
        }
    }
}

// Trailer lines within the bound are dropped: the load succeeds with its
// body, and a Set-Cookie among them stores nothing (the head's own does).
TEST(URLSessionBodyBoundTest, ATrailerNeverReachesTheResponseOrTheCookieJar) {
    TrailingPeer peer;
    for (const auto& [name, load] : kLoads) {
        SCOPED_TRACE(name);
        auto cookies = std::make_shared<HTTPCookieStorage>();
        URLSessionConfiguration configuration;
        configuration.httpCookieStorage = cookies;
        const auto session = makeSession(configuration);
        const auto outcome = load(*session, peer.url("/trailers/cookie"));
        ASSERT_FALSE(outcome.failure.has_value()) << outcome.failure->description();
        EXPECT_EQ(outcome.body, "x");
        std::vector<std::string> names;
        for (const auto& cookie : cookies->allCookies()) names.push_back(cookie.name);
        EXPECT_EQ(names, std::vector<std::string>{"head"});
    }
}

// The head before the body is held to the same bound, the configured one
// when given.
TEST(URLSessionBodyBoundTest, AHeadPastItsBoundFailsTheLoad) {
    TrailingPeer peer;
    URLSessionConfiguration small;
    small.maxResponseHeadBytes = 8 * 1024;
    const auto session = makeSession();
    const auto limited = makeSession(small);
    struct Case {
        std::shared_ptr<URLSession> session;
        const char* path;
        std::string description;  // empty: the load succeeds
    };
    const Case cases[] = {
        {session, "/head/200", ""},
        {session, "/head/300", "The response head exceeds the 256 KiB the session accepts"},
        {session, "/head-line/200000", "A line of the head of the response is longer than the session reads"},
        {limited, "/head/4", ""},
        {limited, "/head/10", "The response head exceeds the 8 KiB the session accepts"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, load] : kLoads) {
            SCOPED_TRACE(std::string(name) + " " + c.path);
            const auto outcome = load(*c.session, peer.url(c.path));
            if (c.description.empty()) {
                ASSERT_FALSE(outcome.failure.has_value()) << outcome.failure->description();
                EXPECT_EQ(outcome.body, "x");
                continue;
            }
            ASSERT_TRUE(outcome.failure.has_value());
            EXPECT_EQ(outcome.failure->urlErrorCode(), URLError::Code::dataLengthExceedsMaximum);
            EXPECT_EQ(outcome.failure->description(), c.description);
        }
    }
}

}  // namespace url_session_body_bound_tests
}  // namespace nvk
