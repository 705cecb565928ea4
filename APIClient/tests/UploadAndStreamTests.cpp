/*
 * Tests the client's uploads, streamed answers and download progress from end to end. Most tests
 * script answers on a loopback server, run a client call to its end and then inspect both the
 * outcome and the requests the server received. A flooding peer replaces that server to show that
 * an error body is read only in part, and a fake request maker stands in for the network to drive
 * progress callbacks. Failures are also watched through the client's errors subject, where every
 * failed attempt is expected to appear.
 */
#include "BaseAPITestSupport.h"
#include "LoopbackHTTPSServer.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sink.h"
#include "nvk/URLError.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace nvk {
namespace upload_and_stream_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;
using Method = BaseAPI::Method;
using Policy = BaseAPI::RetryPolicy;

struct Echo {
    std::string userName;

    // Asks for userName although the reply spells it user_name, so this works only if the client's
    // decoder converts snake case keys.
    static Echo decode(Decoder& decoder) { return {decoder.container().decode<std::string>("userName")}; }
};

struct Note {
    std::string noteText;
    // The counterpart for encoding: noteText is expected on the wire as note_text.
    void encode(Encoder& encoder) const { encoder.container().encode("noteText", noteText); }
};

BaseAPI::Bytes bytesOf(std::string_view text) { return BaseAPI::Bytes(text.begin(), text.end()); }
std::string textOf(const BaseAPI::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so each use needs its own name.
std::string temporaryPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
}

// Takes the stream by value, so the coroutine owns it across its suspensions; a reference could
// outlive what it refers to. The loop ends when next() gives no value, and a stream without chunks
// gives empty bytes.
Async<BaseAPI::Bytes> collect(BaseAPI::ChunkStream chunks) {
    BaseAPI::Bytes bytes;
    auto iterator = chunks.makeAsyncIterator();
    while (auto chunk = co_await iterator.next()) bytes.insert(bytes.end(), chunk->begin(), chunk->end());
    co_return bytes;
}

// A stream of text with its length, counting how often it was made.
std::function<Async<BaseAPI::BodyStream>()> streamOf(std::string text, std::optional<std::int64_t> length,
                                                     std::shared_ptr<int> made) {
    return [text = std::move(text), length, made]() -> Async<BaseAPI::BodyStream> {
        ++*made;
        // Every call reads its own copy of the text from the beginning, so a retry does not meet a
        // stream that the attempt before has used up.
        co_return BaseAPI::BodyStream{std::make_shared<std::istringstream>(text), length};
    };
}

TEST(UploadAndStreamTests, uploadMembersSendTheirBodyWithTheMethodGivenAndTheCallerHeaders) {
    setUpProcess();
    FakeAPIServer server;
    auto client = TestClient::make();
    const std::string file = temporaryPath("upload-file");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before any upload reads it.
    std::ofstream(file) << "from a file";
    const auto made = std::make_shared<int>(0);
    struct Case {
        const char* name;
        Method method;
        std::function<Async<std::string>(URL)> call;
        std::string body;
        std::string contentLength;
    };
    const BaseAPI::RequestOptions options{.headers = {{"X-Caller", "1"}}, .timeout = Duration::seconds(1)};
    // The calls are coroutines that reach their captures through the lambda object. The array
    // keeps those objects alive, and run has finished each call before the loop moves on.
    const Case cases[] = {
        {"bytes-decoding", Method::put,
         [&](URL url) -> Async<std::string> {
             auto echo = co_await client->upload<Echo>(Method::put, url, bytesOf("payload"), options);
             co_return echo.userName;
         },
         "payload", "7"},
        {"bytes", Method::patch,
         [&](URL url) -> Async<std::string> {
             auto result = co_await client->uploadData(Method::patch, url, bytesOf("raw"), options);
             co_return textOf(result.data);
         },
         "raw", "3"},
        {"file", Method::post,
         [&](URL url) -> Async<std::string> {
             auto result = co_await client->upload(Method::post, url, URL::fileURL(file), options);
             co_return textOf(result.data);
         },
         "from a file", "11"},
        {"stream", Method::post,
         [&](URL url) -> Async<std::string> {
             auto result = co_await client->upload(Method::post, url, streamOf("streamed body", 13, made), options);
             co_return textOf(result.data);
         },
         "streamed body", "13"},
    };
    const std::string reply = R"({"user_name": "ada"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/upload-") + c.name;
        server.script(path, {ScriptedResponse{.body = reply}});
        const auto outcome = run<std::string>([&] { return c.call(*URL::parse(server.url(path))); });
        ASSERT_TRUE(outcome.isSuccess()) << describe(outcome.error());
        // The PUT case decodes the reply and returns its name, \"ada\"; the other three return the
        // raw reply text.
        EXPECT_EQ(*outcome.value(), c.method == Method::put ? "ada" : reply);
        const auto received = server.requests(path);
        // Exactly one request must have arrived, which also shows that no upload was retried.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, BaseAPI::rawValue(c.method));
        EXPECT_EQ(received[0].body, c.body);
        // The length is that of the body in bytes: 7 for \"payload\", 11 for the file and, for the
        // stream, the 13 its maker states.
        EXPECT_EQ(received[0].header("Content-Length"), c.contentLength);
        EXPECT_EQ(received[0].header("X-Caller"), "1");
        // No case names a content type, so this is the client's default.
        EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    }
    std::filesystem::remove(file);
}

TEST(UploadAndStreamTests, aStreamedBodyIsMadeAfreshForEveryAttemptAndMustHoldItsLength) {
    setUpProcess();
    FakeAPIServer server;
    auto client = TestClient::make();
    // The 503 is there to be retried under the default policy; the second answer ends the call
    // with success.
    server.script("/scripted/stream-retried", {ScriptedResponse{.status = 503}, ScriptedResponse{.body = "{}"}});
    const auto made = std::make_shared<int>(0);
    VirtualSleep sleep;
    const auto retried = run<BaseAPI::DataResponse>([&] {
        return client->upload(Method::post, *URL::parse(server.url("/scripted/stream-retried")),
                              streamOf("again", std::nullopt, made), {.sleep = sleep.function()});
    });
    ASSERT_TRUE(retried.isSuccess()) << describe(retried.error());
    // One stream for each attempt: had the first been reused, the count would be 1 and the second
    // body empty.
    EXPECT_EQ(*made, 2);
    // The client waits through the function it was given, so the delays can be read back: a single
    // wait of half a second between the two attempts.
    EXPECT_EQ(sleep.seconds(), std::vector<double>{0.5});
    for (const auto& request : server.requests("/scripted/stream-retried")) EXPECT_EQ(request.body, "again");

    // A body that does not match its stated length is never sent.
    server.script("/scripted/stream-short", {ScriptedResponse{}});
    // The text \"five!\" has 5 bytes, so 4 is one too few, 6 is one too many, and -1 is no length
    // at all. All three must be refused alike.
    for (const std::int64_t length : {4, 6, -1}) {
        SCOPED_TRACE(length);
        const auto refused = run<BaseAPI::DataResponse>([&] {
            return client->upload(Method::put, *URL::parse(server.url("/scripted/stream-short")),
                                  streamOf("five!", length, made), {.retryPolicy = Policy::none});
        });
        // This is the code for an exhausted request body stream. With no retries allowed, it comes
        // from a single attempt.
        EXPECT_EQ(describe(refused.error()), "NSURLErrorDomain -1021");
    }
    EXPECT_TRUE(server.requests("/scripted/stream-short").empty());
}

TEST(UploadAndStreamTests, chunkAndByteStreamsDeliverTheBodyAndAFailureIsJudgedByTheWholeStream) {
    setUpProcess();
    FakeAPIServer server;
    auto client = TestClient::make();
    // Collects errors over the whole test. The size check further down expects 2, so the
    // successful loads before it must publish none.
    std::vector<APIError> published;
    auto subscription = sink(client->errorsSubject(), [&](const APIError& error) { published.push_back(error); });

    // Named: GCC mishandles braced temporaries inside co_await expressions.
    const BaseAPI::RequestOptions defaults{};
    const auto got = run<BaseAPI::Bytes>([&]() -> Async<BaseAPI::Bytes> {
        auto streamed = co_await client->getChunkStream(*URL::parse(server.url("/bytes/70000")), defaults);
        EXPECT_EQ(streamed.response->statusCode(), 200);
        // The body is read within the same run, so a failure that comes after the status line
        // still counts against this outcome.
        co_return co_await collect(std::move(streamed.chunks));
    });
    ASSERT_TRUE(got.isSuccess()) << describe(got.error());
    ASSERT_EQ(got.value()->size(), 70000u);
    EXPECT_EQ((*got.value())[26], 'a');

    server.script("/scripted/chunks-sent", {ScriptedResponse{.body = "[1,2]"}});
    const BaseAPI::RequestOptions withHeader{.headers = {{"X-Caller", "2"}}};
    const Note note{"hi"};
    const auto sent = run<BaseAPI::Bytes>([&]() -> Async<BaseAPI::Bytes> {
        auto streamed = co_await client->sendChunkStream(Method::patch, *URL::parse(server.url("/scripted/chunks-sent")),
                                                         note, withHeader);
        co_return co_await collect(std::move(streamed.chunks));
    });
    ASSERT_TRUE(sent.isSuccess()) << describe(sent.error());
    EXPECT_EQ(textOf(*sent.value()), "[1,2]");
    const auto received = server.requests("/scripted/chunks-sent");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "PATCH");
    // The key shows the conversion from noteText to snake case.
    EXPECT_EQ(received[0].body, R"({"note_text":"hi"})");
    EXPECT_EQ(received[0].header("X-Caller"), "2");

    // 100,000 bytes stay below the 256 KiB (262,144 bytes) that the next test expects to be kept
    // of an error body, so here the error must hold all of it.
    const std::string failure(100'000, 'f');
    // Scripted once but requested twice, by the chunk form and by the byte form, so both calls
    // rely on getting this same answer.
    server.script("/scripted/streams-failed", {ScriptedResponse{.status = 500, .body = failure}});
    const auto url = *URL::parse(server.url("/scripted/streams-failed"));
    const BaseAPI::RequestOptions once{.retryPolicy = Policy::none};
    const auto chunked = run<int>([&]() -> Async<int> {
        co_return (co_await client->getChunkStream(url, once)).response->statusCode();
    });
    const auto bytes = run<int>([&]() -> Async<int> {
        co_return (co_await client->sendByteStream(URLRequest(url), BaseAPI::ContentType::json(), once))
            .response->statusCode();
    });
    EXPECT_EQ(describe(chunked.error()), "APIError code 500");
    EXPECT_EQ(describe(bytes.error()), "APIError code 500");
    // One published error for each of the two calls, since neither may retry.
    ASSERT_EQ(published.size(), 2u);
    for (const auto& error : published) {
        const auto* code = std::get_if<APIError::Code>(&error.value());
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(textOf(code->data), failure);
    }

    const auto streamedBytes = run<BaseAPI::Bytes>([&]() -> Async<BaseAPI::Bytes> {
        auto streamed = co_await client->sendByteStream(URLRequest(*URL::parse(server.url("/bytes/300"))),
                                                        BaseAPI::ContentType::json(), defaults);
        co_return co_await collect(std::move(streamed.bytes));
    });
    ASSERT_TRUE(streamedBytes.isSuccess()) << describe(streamedBytes.error());
    EXPECT_EQ(streamedBytes.value()->size(), 300u);
}

// Answers every GET with a 500 and 256 MiB of body, written as fast as the
// client reads, counting what it got out and when a handler has ended.
class FloodingErrorPeer {
public:
    // 268,435,456 bytes, or 4096 of the blocks written below. That is far above every bound in the
    // test, so a client that read to the end would be noticed.
    static constexpr std::uint64_t kBody = std::uint64_t{256} << 20;

    FloodingErrorPeer() : server_([this](httplib::Server& server) { addRoutes(server); }) {}

    URL url() const { return *URL::parse(server_.url("/error")); }
    // Counts blocks that a write accepted. Some of those bytes may still sit in socket buffers, so
    // the figure can exceed what the client has read.
    std::uint64_t bytesSent() const { return sent_.load(); }
    int answersEnded() const { return ended_.load(); }

private:
    void addRoutes(httplib::Server& server) {
        server.Get("/error", [this](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content_provider(
                kBody, "application/json",
                [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                    // Static, so the block is built once, during the unmeasured first load, and
                    // adds nothing to the memory measured later in this same process.
                    static const std::string block(64 * 1024, 'e');
                    // Checking for a stop lets a handler end while the server shuts down; a failed
                    // write means that the client has gone.
                    const bool wrote = !server_.isStopping() && sink.write(block.data(), block.size());
                    if (wrote) sent_ += block.size();
                    // Returning false makes httplib give up the answer. It then calls the release
                    // function below, which counts the handler as ended whether or not the body
                    // was finished.
                    return wrote;
                },
                [this](bool) { ++ended_; });
        });
    }

    // The counters are declared before server_, so they exist before a handler can run and are
    // destroyed after the server.
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> ended_{0};
    test::LoopbackHTTPSServer server_;
};

// The growth of this process's peak resident set while run runs, in KiB.
template <class Run>
long peakGrowthKiB(Run run) {
    const auto status = [](const std::string& key) {
        std::ifstream file("/proc/self/status");
        for (std::string line; std::getline(file, line);) {
            // Matches the key only at the start of a line. In \"VmRSS:   1234 kB\", stol skips the
            // blanks and stops at the unit, giving 1234.
            if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
        }
        return 0L;
    };
    // The temporary closes at once, so the reset is in effect before the next line reads the
    // current size. Were it to fail, the older peak would remain and the growth would come out too
    // large, not too small.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = status("VmRSS");
    run();
    // Peak minus starting size: 50,000 KiB before and a peak of 58,000 KiB give 8,000, even if run
    // has freed it all again.
    return status("VmHWM") - before;
}

// An error answer to a streamed request is judged by its first 256 KiB, as
// a download's is; the stream is then dropped, which ends its load: the
// peer is cut off long before its body's end, at every attempt of the
// policy, and memory grows by what the read gate and the connection hold
// in flight, not by the body (ASan keeps freed pieces a while, hence the
// margin).
TEST(UploadAndStreamTests, aStreamedErrorAnswerIsReadToABoundedPrefixAndItsLoadEnds) {
    setUpProcess();
    FloodingErrorPeer peer;
    auto client = TestClient::make();
    std::vector<APIError> published;
    auto subscription = sink(client->errorsSubject(), [&](const APIError& error) { published.push_back(error); });
    VirtualSleep sleep;
    struct Case {
        const char* name;
        bool chunks;
        Policy policy;
        std::size_t attempts;
    };
    // The standard policy makes 4 attempts, a first try and three retries. The bounds on memory
    // and on bytes sent are multiplied by this number.
    const Case cases[] = {
        {"chunks", true, Policy::none, 1},
        {"bytes", false, Policy::none, 1},
        {"chunks, standard", true, Policy::standard, 4},
        {"bytes, standard", false, Policy::standard, 4},
    };
    // A first load, unmeasured, sets up what every later one shares (the
    // session, its TLS context, the pool's threads).
    const BaseAPI::RequestOptions once{.retryPolicy = Policy::none};
    ASSERT_TRUE(run<int>([&]() -> Async<int> {
                    co_return (co_await client->getChunkStream(peer.url(), once)).response->statusCode();
                }).isFailure());
    // Starts at 1 for the first load above and runs on through the cases, because the peer's
    // counter is not reset: 2, 3, 7 and 11 answers are expected after each.
    int answers = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        published.clear();
        const BaseAPI::RequestOptions options{.retryPolicy = c.policy, .sleep = sleep.function()};
        // In both forms the awaited call itself has to fail, before statusCode() is reached: an
        // error answer is not handed out as a stream.
        const std::function<Async<int>()> form = [&]() -> Async<int> {
            if (c.chunks) co_return (co_await client->getChunkStream(peer.url(), options)).response->statusCode();
            co_return (co_await client->sendByteStream(URLRequest(peer.url()), BaseAPI::ContentType::json(), options))
                .response->statusCode();
        };
        const std::uint64_t sentBefore = peer.bytesSent();
        // Declared outside because peakGrowthKiB returns just the growth; the lambda fills it in.
        std::optional<Result<int>> outcome;
        const long grew = peakGrowthKiB([&] { outcome.emplace(run<int>(form)); });
        ASSERT_TRUE(outcome->isFailure());
        EXPECT_EQ(describe(outcome->error()), "APIError code 500");
        // 32 MiB for each attempt. Even the 128 MiB allowed for four attempts is half of a single
        // body, so holding one whole would fail.
        EXPECT_LT(grew, 32 * 1024 * static_cast<long>(c.attempts)) << "KiB";
        // Each attempt publishes its own error, including those that are followed by a retry.
        ASSERT_EQ(published.size(), c.attempts);
        for (const auto& error : published) {
            const auto* code = std::get_if<APIError::Code>(&error.value());
            ASSERT_NE(code, nullptr);
            // Exactly 262,144 bytes, four of the peer's blocks: the prefix is cut at its limit and
            // does not depend on how the pieces arrived.
            EXPECT_EQ(code->data.size(), 256u * 1024);
        }
        // Each answer's load ended: the peer's writes failed, far from its end.
        answers += static_cast<int>(c.attempts);
        // The handlers end on the server's side, possibly after the client's call has returned, so
        // the count is polled until it catches up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // failure guard only
        while (peer.answersEnded() < answers && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Equality also rules out extra requests beyond the attempts expected.
        EXPECT_EQ(peer.answersEnded(), answers);
        // What got out beyond the prefixes sat in the read gate and in
        // socket buffers.
        EXPECT_LT(peer.bytesSent() - sentBefore, (std::uint64_t{32} << 20) * c.attempts);
    }
}

// A request maker whose downloads report the progress they are given and
// leave an empty file.
class ProgressReportingMaker final : public RequestMakerType {
public:
    std::shared_ptr<URLSession> session() const override { return session_; }
    Async<URLSession::DataResult> data(URLRequest, URLSession::DataOptions, std::shared_ptr<URLSessionTaskDelegate>) override {
        return fail<URLSession::DataResult>();
    }
    Async<URLSession::DataResult> upload(URLRequest, std::vector<std::uint8_t>,
                                         std::shared_ptr<URLSessionTaskDelegate>) override {
        return fail<URLSession::DataResult>();
    }
    Async<URLSession::DataResult> upload(URLRequest, URL, std::shared_ptr<URLSessionTaskDelegate>) override {
        return fail<URLSession::DataResult>();
    }
    Async<ByteStream> bytes(URLRequest, std::shared_ptr<URLSessionTaskDelegate>) override { return fail<ByteStream>(); }
    Async<ChunkStream> chunks(URLRequest) override { return fail<ChunkStream>(); }
    Async<URLSession::DownloadResult> download(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        // The task is needed as an argument for the callback and is not resumed here.
        auto task = session_->downloadTask(request);
        // The cast gives null when there is no delegate or when it does not handle downloads; the
        // download then goes on without reporting progress.
        if (auto* progress = dynamic_cast<URLSessionDownloadDelegate*>(delegate.get())) {
            // Three different numbers, so that the test notices if the client swaps or recomputes
            // any of them.
            progress->didWriteData(*session_, *task, 100, 300, 1000);
        }
        const auto file = temporaryPath("progress-download");
        // Creates the file, so that the result names one that exists.
        std::ofstream(file).flush();
        co_return URLSession::DownloadResult{
            URL::fileURL(file), std::make_shared<const HTTPURLResponse>(request.url, 200, HTTPURLResponse::HeaderFields{})};
    }

private:
    template <class T>
    static Async<T> fail() {
        // The optional is empty, so the throw is always taken. The co_return after it still
        // matters: it makes this a coroutine, so the error travels in the returned Async and is
        // not thrown straight at the caller. The optional also spares T a default constructor.
        std::optional<T> none;
        if (!none) throw URLError(URLError::Code::unsupportedURL);
        co_return std::move(*none);
    }
    // A real session, because the delegate's callback takes references to a session and a task.
    std::shared_ptr<URLSession> session_ = URLSession::make(URLSessionConfiguration::defaultConfiguration());
};

TEST(UploadAndStreamTests, aDownloadReportsEachProgressCallbackUnchangedOnTheMainExecutor) {
    setUpProcess();
    auto client = std::make_shared<TestClient>(std::make_shared<ProgressReportingMaker>());
    const auto destination = URL::fileURL(temporaryPath("progress-destination"));
    std::vector<BaseAPI::DownloadProgress> reports;
    // Combined over all reports, so one on the wrong executor is enough to make it false. It also
    // stays true if no report comes, which the size check below catches.
    bool onMain = true;
    const auto outcome = run<BaseAPI::DownloadResponse>([&] {
        return client->download(*URL::parse("https://progress.example/file"), destination,
                                BaseAPI::ContentType::json(), {}, [&](const BaseAPI::DownloadProgress& report) {
                                    onMain = onMain && MainExecutor::shared().isCurrent();
                                    reports.push_back(report);
                                });
    });
    ASSERT_TRUE(outcome.isSuccess()) << describe(outcome.error());
    // Runs what is still queued on the main executor, so that a report posted there has arrived
    // before the checks.
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(onMain);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (BaseAPI::DownloadProgress{.bytesWritten = 100, .totalBytesWritten = 300,
                                                    .totalBytesExpectedToWrite = 1000}));
    std::filesystem::remove(destination.path());
}

}  // namespace upload_and_stream_tests
}  // namespace nvk
