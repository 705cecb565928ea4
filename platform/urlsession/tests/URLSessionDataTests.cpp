/*
 * Runs URLSession loads end to end against test HTTPS servers, through delegate callbacks as well
 * as awaitable calls. In the delegate tests a task gets a RecordingDataDelegate and is resumed;
 * the callbacks write events, body and error under the delegate's mutex and wake the test thread,
 * which reads them once completion is recorded. Bodies follow a pattern fixed by byte offset, so
 * lost, repeated or reordered bytes show up as a mismatch. The awaitable tests drive coroutines
 * with blockingWait and catch failures as URLError. Later tests watch the read gate pause a load
 * and check when a session's engine is destroyed.
 */
#include "RecordingDownloadDelegate.h"
#include "SessionEngine.h"
#include "TaskAccess.h"
#include "TestHTTPSServer.h"
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/SerialExecutor.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

namespace nvk {
namespace url_session_data_tests {

using test::RecordingDownloadDelegate;
using test::TestHTTPSServer;
using Disposition = URLSessionDataDelegate::ResponseDisposition;

// Byte i depends on i alone, so a shorter pattern is a prefix of a longer one. That lets a body
// cut off after n bytes be checked against patternBody(n).
std::string patternBody(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(TestHTTPSServer::bodyByte(i));
    return text;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
// Copies the characters without a terminator, so an empty string gives an empty vector; the upload
// case with no body counts on that.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Records every data-task callback in order: "R" response, "D" a run of
// data, "C" completion.
class RecordingDataDelegate final : public URLSessionDataDelegate {
public:
    // allow and cancel answer inside the callback, keep stores the handler for the test to call
    // later, and drop lets the callback return without an answer or a copy of the handler.
    enum class Answer { allow, cancel, keep, drop };
    explicit RecordingDataDelegate(Answer a = Answer::allow) : answer(a) {}

    // The handler is called only after the mutex is released, because an answer can set off
    // further callbacks and those lock the same non-recursive mutex.
    void didReceiveResponse(URLSession&, URLSessionDataTask&, const std::shared_ptr<const URLResponse>& received,
                            ResponseCompletionHandler completionHandler) override {
        {
            std::lock_guard lock(mutex);
            events += "R";
            response = received;
            // Copied under the lock because a waiting test polls kept from its own thread.
            if (answer == Answer::keep) kept = completionHandler;
        }
        changed.notify_all();
        if (answer == Answer::allow) completionHandler(Disposition::allow);
        if (answer == Answer::cancel) completionHandler(Disposition::cancel);
    }

    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        {
            std::lock_guard lock(mutex);
            // Neighbouring chunks share one D, so a body gives "RDC" however many pieces it comes
            // in. Data arriving after the completion would still show, as "RDCD".
            if (events.empty() || events.back() != 'D') events += "D";
            // An empty chunk leaves body as it was, so it is counted apart or a test would not see
            // it.
            if (data.empty()) ++emptyChunks;
            body.append(data.begin(), data.end());
        }
        changed.notify_all();
    }

    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& failure) override {
        {
            std::lock_guard lock(mutex);
            events += "C";
            error = failure;
        }
        changed.notify_all();
    }

    // The predicate runs with the mutex held: it may read the fields directly but must not lock
    // again. After 30 seconds the result is whatever the predicate then says, so a lost callback
    // fails the test instead of hanging it.
    template <class Predicate>
    bool waitFor(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), predicate);
    }
    // Tests read the fields without the mutex afterwards, so they have to come through here first.
    // The session is drained even when the wait timed out.
    bool waitForCompletion(URLSession& session) {
        const bool done = waitFor([this] { return events.find('C') != std::string::npos; });
        RecordingDownloadDelegate::drain(session);
        return done;
    }
    // Gives 0 for no error. It takes no lock, so call it once the completion has been recorded.
    std::int64_t errorCode() const { return error ? error->code() : 0; }

    // Fixed at construction, which is why the callback may read it after letting go of the mutex.
    const Answer answer;
    std::mutex mutex;
    std::condition_variable changed;
    std::string events;
    std::string body;
    int emptyChunks = 0;
    std::shared_ptr<const URLResponse> response;
    // Filled only for Answer::keep; null means the response callback has not run yet.
    ResponseCompletionHandler kept;
    // Null both before the completion and after a success, so a null error proves success only
    // together with a C in events.
    ErrorPtr error;
};

// The test framework builds a new fixture for each test, so no connection, gate or session state
// carries over from one test to the next.
class URLSessionDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLSessionConfiguration configuration;
        // Each session has its own configuration, so tests that make further sessions have to
        // repeat this setting to load from the test server.
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        session = URLSession::make(configuration);
    }

    // The parse result is dereferenced unchecked, so path must give a well-formed URL.
    URL url(const std::string& path) const { return *URL::parse(server.url(path)); }

    // Runs task with delegate to its completion.
    void run(const std::shared_ptr<URLSessionDataTask>& task, const std::shared_ptr<RecordingDataDelegate>& delegate) {
        // The delegate is set before resume so that it is in place for the first callback.
        task->setDelegate(delegate);
        task->resume();
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(delegate->waitForCompletion(*session));
    }

    // Declared before session, so it is destroyed after it: the session goes away while its server
    // is still up.
    TestHTTPSServer server;
    std::shared_ptr<URLSession> session;
};

TEST_F(URLSessionDataTest, DeliversTheResponseThenEachPieceThenOneCompletion) {
    struct Case {
        std::string path;
        std::size_t size;
        // -1 where the response announces no length, as with a chunked body.
        std::int64_t expectedLength;
    };
    // The redirect row expects one R and the 5000-byte length of the landing page, so the hop
    // itself must not reach the delegate as a response.
    const Case cases[] = {
        {"/bytes/300000", 300'000, 300'000},
        {"/chunked/200000", 200'000, -1},
        {"/redirect/5000", 5000, 5000},
        {"/empty", 0, 0},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDataDelegate>();
        auto task = session->dataTask(url(c.path));
        run(task, delegate);
        // A body of no bytes brings no data callback at all, hence "RC" rather than "RDC".
        EXPECT_EQ(delegate->events, c.size ? "RDC" : "RC") << c.path;
        EXPECT_EQ(delegate->error, nullptr) << c.path;
        EXPECT_EQ(delegate->body, patternBody(c.size)) << c.path;
        EXPECT_EQ(delegate->emptyChunks, 0) << c.path;
        ASSERT_NE(delegate->response, nullptr) << c.path;
        EXPECT_EQ(delegate->response->asHTTP()->statusCode(), 200) << c.path;
        EXPECT_EQ(delegate->response->expectedContentLength(), c.expectedLength) << c.path;
        // Compares the pointers: the task must hold the very object the delegate was given, not an
        // equal one.
        EXPECT_EQ(task->response(), delegate->response) << c.path;
        EXPECT_EQ(task->countOfBytesReceived(), static_cast<std::int64_t>(c.size)) << c.path;
        EXPECT_EQ(task->state(), URLSessionTask::State::completed) << c.path;
    }
}

// An HTTP error status does not fail the task: error stays null and the body is delivered, so
// callers have to look at statusCode themselves.
TEST_F(URLSessionDataTest, ErrorStatusIsAResponseWithItsBody) {
    for (int status : {404, 500}) {
        auto delegate = std::make_shared<RecordingDataDelegate>();
        run(session->dataTask(url("/status/" + std::to_string(status))), delegate);
        EXPECT_EQ(delegate->events, "RDC");
        EXPECT_EQ(delegate->error, nullptr);
        EXPECT_EQ(delegate->response->asHTTP()->statusCode(), status);
        EXPECT_EQ(delegate->body, "status " + std::to_string(status));
    }
}

// The body waits for the delegate's answer, however late it comes; a
// cancel answer, or none at all, cancels the task.
TEST_F(URLSessionDataTest, ResponseDispositionDecidesWhetherTheBodyFlows) {
    using Answer = RecordingDataDelegate::Answer;
    struct Case {
        Answer answer;
        std::string path;
        std::string events;
        std::int64_t code;
    };
    // The /empty rows have no body to hold back, yet the answer must still decide the outcome:
    // without an allow, even a load with nothing left to receive ends with -999 instead of
    // success.
    const Case cases[] = {
        {Answer::cancel, "/bytes/5000", "RC", -999},
        {Answer::cancel, "/empty", "RC", -999},
        {Answer::drop, "/bytes/5000", "RC", -999},
        {Answer::drop, "/empty", "RC", -999},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDataDelegate>(c.answer);
        run(session->dataTask(url(c.path)), delegate);
        EXPECT_EQ(delegate->events, c.events) << c.path;
        EXPECT_EQ(delegate->errorCode(), c.code) << c.path;
        EXPECT_TRUE(delegate->body.empty()) << c.path;
    }

    for (const std::string path : {"/bytes/70000", "/empty"}) {
        auto delegate = std::make_shared<RecordingDataDelegate>(Answer::keep);
        auto task = session->dataTask(url(path));
        task->setDelegate(delegate);
        task->resume();
        // A non-null kept shows that the response callback ran and that its answer is still owed.
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->kept != nullptr; }));
        // Gives a load that wrongly goes ahead time to show itself. A correct load delivers
        // nothing here however long the pause, so the sleep cannot make it fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(delegate->events, "R") << path;
        EXPECT_EQ(task->countOfBytesReceived(), 0) << path;
        // Answers from a thread that is neither the test's nor the delegate's. The join makes sure
        // both calls have been made before the outcome is awaited.
        std::thread([handler = delegate->kept] {
            handler(Disposition::allow);
            handler(Disposition::cancel);  // only the first answer counts
        }).join();
        ASSERT_TRUE(delegate->waitForCompletion(*session));
        EXPECT_EQ(delegate->error, nullptr) << path;
        EXPECT_EQ(delegate->body, patternBody(path == "/empty" ? 0 : 70000)) << path;
        // Lets go of the delegate's copy of the handler, and of whatever that holds, before the
        // next case.
        delegate->kept = nullptr;
    }
}

TEST_F(URLSessionDataTest, CancelMidBodyCompletesOnceWithCancelled) {
    auto delegate = std::make_shared<RecordingDataDelegate>();
    auto task = session->dataTask(url("/gated/100000"));
    task->setDelegate(delegate);
    task->resume();
    // Some body bytes have arrived, so the cancel falls in mid-body. The gate is not released
    // until the completion is in, which keeps the load from finishing first.
    ASSERT_TRUE(delegate->waitFor([&] { return !delegate->body.empty(); }));
    task->cancel();
    ASSERT_TRUE(delegate->waitForCompletion(*session));
    server.releaseGate();
    EXPECT_EQ(delegate->events, "RDC");
    EXPECT_EQ(delegate->errorCode(), -999);
    EXPECT_LT(delegate->body.size(), 100000u);
    // The part that did arrive must be an unbroken prefix of the pattern.
    EXPECT_EQ(delegate->body, patternBody(delegate->body.size()));
}

TEST_F(URLSessionDataTest, UploadsSendTheirBodyWithTheMethodAndFields) {
    // The process id keeps test processes running side by side from writing to the same file.
    const auto file = std::filesystem::temp_directory_path() / ("nvk-upload-" + std::to_string(::getpid()) + ".bin");
    // 3 * 1048576 + 5 = 3145733 bytes: large enough to need many writes, and off any power-of-two
    // block size so that the last piece is a short one.
    const std::string large = patternBody(3 * 1024 * 1024 + 5);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before an upload reads it.
    std::ofstream(file, std::ios::binary) << large;

    struct Case {
        std::string method;
        std::string path;
        std::string source;  // "bytes", "file" or "httpBody"
        std::string body;
    };
    const Case cases[] = {
        {"POST", "/echo", "bytes", "hello, upload"},
        {"PUT", "/echo", "file", large},
        {"PATCH", "/echo", "httpBody", "{\"a\":1}"},
        {"POST", "/echo", "bytes", ""},
        {"DELETE", "/echo", "httpBody", "gone"},
        // A 307 keeps method and body: the body is sent twice.
        {"POST", "/redirect-echo", "bytes", "again"},
        {"POST", "/redirect-echo", "file", large},
    };
    for (const auto& c : cases) {
        URLRequest request(url(c.path));
        request.httpMethod = c.method;
        // addValue must keep what setValue stored: the server has to echo "one, two", not "two"
        // alone.
        request.setValue("one", "X-Probe");
        request.addValue("two", "X-Probe");
        request.setValue("text/plain", "Content-Type");
        std::shared_ptr<URLSessionDataTask> task;
        if (c.source == "bytes") {
            task = session->uploadTask(request, bytesOf(c.body));
        } else if (c.source == "file") {
            task = session->uploadTask(request, URL::fileURL(file.string()));
        } else {
            // Here the body travels inside the request and a plain data task sends it; the other
            // two sources hand it to uploadTask beside the request.
            request.httpBody = bytesOf(c.body);
            task = session->dataTask(request);
        }
        auto delegate = std::make_shared<RecordingDataDelegate>();
        run(task, delegate);
        const auto* http = delegate->response->asHTTP();
        EXPECT_EQ(delegate->error, nullptr) << c.method << " " << c.source;
        EXPECT_EQ(http->statusCode(), 200);
        EXPECT_EQ(http->value("Echo-Method"), c.method);
        EXPECT_EQ(http->value("Echo-X-Probe"), "one, two");
        EXPECT_EQ(delegate->body.size(), c.body.size()) << c.method << " " << c.source;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch, and
        // some are over 3 MB.
        EXPECT_TRUE(delegate->body == c.body) << c.method << " " << c.source;
    }
    // File uploads are given a path rather than the bytes, so the file has to stay until the last
    // case has run.
    std::filesystem::remove(file);
}

TEST_F(URLSessionDataTest, ARequestThatDoesNotFollowRedirectsCompletesWithTheRedirect) {
    struct Case {
        std::string method;
        std::string path;
        int status;
    };
    const Case cases[] = {{"GET", "/redirect/64", 302}, {"POST", "/redirect-echo", 307}};
    for (const auto& c : cases) {
        URLRequest request(url(c.path));
        request.httpMethod = c.method;
        // With this off the redirect is the final response: the task succeeds with 302 or 307 and
        // the caller finds the target in Location.
        request.followsRedirects = false;
        request.setValue("secret", "X-Api-Key");
        auto delegate = std::make_shared<RecordingDataDelegate>();
        std::shared_ptr<URLSessionDataTask> task;
        if (c.method == "POST") {
            task = session->uploadTask(request, bytesOf("kept"));
        } else {
            task = session->dataTask(request);
        }
        run(task, delegate);
        EXPECT_EQ(delegate->error, nullptr) << c.path;
        ASSERT_NE(delegate->response, nullptr) << c.path;
        EXPECT_EQ(delegate->response->asHTTP()->statusCode(), c.status) << c.path;
        EXPECT_TRUE(delegate->response->asHTTP()->value("Location").has_value()) << c.path;
        // Matters for the GET row, where following the redirect would have brought 64 pattern
        // bytes. The POST row is settled by its 307 status.
        EXPECT_NE(delegate->body, patternBody(64)) << c.path;
    }
}

// What each redirect status makes of each method: a 303 goes on as GET
// without the body (HEAD stays HEAD), a 301 or 302 turns only POST into
// GET, and 307 and 308 keep method and body.
TEST_F(URLSessionDataTest, ARedirectKeepsOrChangesTheMethodAndBodyByItsStatus) {
    struct Case {
        const char* method;
        int status;
        const char* arrives;  // the method /echo sees; the body comes along unless it is GET
    };
    const Case cases[] = {
        {"GET", 301, "GET"},      {"GET", 303, "GET"},      {"GET", 308, "GET"},
        {"HEAD", 302, "HEAD"},    {"HEAD", 303, "HEAD"},    {"HEAD", 307, "HEAD"},
        {"POST", 301, "GET"},     {"POST", 302, "GET"},     {"POST", 303, "GET"},
        {"POST", 307, "POST"},    {"POST", 308, "POST"},    {"PUT", 301, "PUT"},
        {"PUT", 302, "PUT"},      {"PUT", 303, "GET"},      {"PUT", 307, "PUT"},
        {"PATCH", 302, "PATCH"},  {"PATCH", 303, "GET"},    {"PATCH", 308, "PATCH"},
        {"DELETE", 301, "DELETE"}, {"DELETE", 303, "GET"},  {"DELETE", 307, "DELETE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
        URLRequest request(url("/redirect-echo/" + std::to_string(c.status)));
        request.httpMethod = c.method;
        // Wrapped in string_view because comparing two const char pointers would compare
        // addresses, not text.
        const bool hasBody = std::string_view(c.method) != "GET" && std::string_view(c.method) != "HEAD";
        if (hasBody) {
            request.httpBody = bytesOf("the body");
            request.setValue("text/plain", "Content-Type");
        }
        // Bounds each load, so a hop that stalls ends in an error rather than holding up the test.
        request.timeoutInterval = 10;
        auto [data, response] = blockingWait(session->data(request));
        const auto* http = response->asHTTP();
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->statusCode(), 200);
        // The URL must be that of the last hop, which shows the response is the redirect's target
        // and not the redirect.
        EXPECT_EQ(http->url().path(), "/echo");
        EXPECT_EQ(http->value("Echo-Method"), c.arrives);
        // POST with 301 has a body but arrives as GET, so an empty echo is expected; POST with 307
        // arrives as POST and must echo "the body". GET and HEAD have hasBody false, so their
        // result is empty whatever the status.
        const bool bodyKept = hasBody && std::string_view(c.arrives) != "GET";
        EXPECT_EQ(text(data), bodyKept ? "the body" : "");
    }
}

// Credentials and the fields a request binds to its origin never reach
// another origin a redirect names; a hop within the origin keeps them.
TEST_F(URLSessionDataTest, AHopToAnotherOriginGoesWithoutCredentialsOrOriginBoundFields) {
    // Guards seen, which the servers' handlers write and the test thread reads. Both are declared
    // before the servers, whose handlers refer to them, and so outlive them.
    std::mutex mutex;
    std::vector<std::string> seen;  // "name: value" of every field the landing page got
    const auto record = [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        // Starting afresh for each request leaves only the latest landing in the list, so fields
        // from the first hop cannot pass for fields from the second.
        seen.clear();
        for (const auto& [name, value] : request.headers) seen.push_back(name + ": " + value);
        response.set_content("landed", "text/plain");
    };
    test::LoopbackHTTPSServer other([&](httplib::Server& routes) { routes.Get("/land", record); });
    // Declared before first, whose handler captures it by reference, and taken from a server that
    // already exists because the address is that server's own.
    const std::string away = other.url("/land");
    test::LoopbackHTTPSServer first([&](httplib::Server& routes) {
        routes.Get("/away", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(away, 302); });
        // A Location with only a path resolves against the server that sent it, so this hop stays
        // within the origin.
        routes.Get("/here", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect("/land", 307); });
        routes.Get("/land", record);
    });

    const auto fieldsSeenAfter = [&](const std::string& path) {
        URLRequest request(*URL::parse(first.url(path)));
        request.setValue("Bearer secret", "Authorization");
        request.setValue("session=1", "Cookie");
        request.setValue("device-1", "X-Device-ID");
        request.setValue("app-session-1", "NVK-APP-SID");
        request.setValue("plain", "X-Plain");
        // Spelled in lower case here but set as X-Device-ID above, so the match has to ignore case
        // as HTTP field names do.
        request.originBoundHeaderFields = {"x-device-id", "NVK-APP-SID"};
        auto [data, response] = blockingWait(session->data(request));
        EXPECT_EQ(text(data), "landed");
        std::lock_guard lock(mutex);
        // The copy to return is made before the lock is released, so a late request cannot change
        // it halfway.
        return seen;
    };
    const auto has = [](const std::vector<std::string>& fields, const std::string& line) {
        return std::find(fields.begin(), fields.end(), line) != fields.end();
    };
    const auto elsewhere = fieldsSeenAfter("/away");
    // Checked first because it proves the landing request was recorded; the absences below would
    // mean nothing for an empty list.
    EXPECT_TRUE(has(elsewhere, "X-Plain: plain"));
    for (const char* line : {"Authorization: Bearer secret", "Cookie: session=1", "X-Device-ID: device-1",
                             "NVK-APP-SID: app-session-1"}) {
        EXPECT_FALSE(has(elsewhere, line)) << line;
    }
    // The hop within the origin must show the very lines missing above, so their absence there is
    // not just a matter of spelling.
    const auto here = fieldsSeenAfter("/here");
    for (const char* line : {"X-Plain: plain", "Authorization: Bearer secret", "Cookie: session=1",
                             "X-Device-ID: device-1", "NVK-APP-SID: app-session-1"}) {
        EXPECT_TRUE(has(here, line)) << line;
    }
}

// Making the task does not report these errors; they arrive through the delegate after resume. A
// lone C means that no response was delivered.
TEST_F(URLSessionDataTest, MalformedRequestsAndMissingFilesFailBeforeSending) {
    struct Case {
        std::string what;
        std::int64_t code;
    };
    const Case cases[] = {
        {"method", -1000},
        {"field name", -1000},
        {"field value", -1000},
        {"missing file", -1100},
        {"directory", -1101},
        // A body would turn them into POST, or desynchronise a server that
        // reads none for them.
        {"GET body", -1103},
        {"GET upload", -1103},
        {"HEAD body", -1103},
    };
    for (const auto& c : cases) {
        // The method stays at its default unless a case changes it; "GET body" and "GET upload"
        // rely on that default being GET.
        URLRequest request(url("/echo"));
        std::shared_ptr<URLSessionDataTask> task;
        // Written out as it stands, this would end the request line early and turn the rest of the
        // real one into the value of a field X.
        if (c.what == "method") request.httpMethod = "GET /other HTTP/1.1\r\nX:";
        if (c.what == "field name") request.setValue("v", "Bad Name");
        // The line break would start a second header field on the wire, so the value has to be
        // refused rather than sent.
        if (c.what == "field value") request.setValue("v\r\nX-Injected: 1", "X-Probe");
        if (c.what == "GET body" || c.what == "HEAD body") request.httpBody = bytesOf("{\"q\":1}");
        if (c.what == "HEAD body") request.httpMethod = "HEAD";
        if (c.what == "GET upload") {
            task = session->uploadTask(request, bytesOf("query"));
        } else if (c.what == "missing file") {
            task = session->uploadTask(request, URL::fileURL("/nonexistent/nvk-upload.bin"));
        } else if (c.what == "directory") {
            // The path exists but is not a file that can be sent, so it must fail with -1101 and
            // not with the missing file's -1100.
            task = session->uploadTask(request, URL::fileURL(std::filesystem::temp_directory_path().string()));
        } else {
            task = session->dataTask(request);
        }
        auto delegate = std::make_shared<RecordingDataDelegate>();
        run(task, delegate);
        EXPECT_EQ(delegate->events, "C") << c.what;
        EXPECT_EQ(delegate->errorCode(), c.code) << c.what;
    }
}

// Runs operation in a task that is cancelled before it starts.
template <class T>
T runInCancelledTask(std::function<Async<T>()> operation) {
    // Nothing is ever put into this stream, so next can only wait for the cancel. Whether the task
    // or the cancel gets going first, operation begins in a task already cancelled.
    auto gate = AsyncStream<int>::makeStream();
    Task<T> task([stream = gate.stream, operation]() -> Async<T> {
        co_await stream.next();  // ends once the task is cancelled
        co_return co_await operation();
    });
    task.cancel();
    return blockingWait(task);
}

TEST_F(URLSessionDataTest, DataAndUploadAwaitTheWholeBody) {
    auto [data, response] = blockingWait(session->data(url("/chunked/100000")));
    EXPECT_EQ(text(data), patternBody(100000));
    EXPECT_EQ(response->asHTTP()->statusCode(), 200);

    auto [missing, notFound] = blockingWait(session->data(url("/status/404")));
    EXPECT_EQ(text(missing), "status 404");
    EXPECT_EQ(notFound->asHTTP()->statusCode(), 404);

    URLRequest request(url("/echo"));
    request.httpMethod = "POST";
    auto [echoed, echoResponse] = blockingWait(session->upload(request, bytesOf("ping")));
    EXPECT_EQ(text(echoed), "ping");

    // The body breaks off partway. data gives the whole body or throws, so the caller never sees
    // the part that arrived.
    try {
        blockingWait(session->data(url("/drop/100000")));
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), -1005);
    }
}

TEST_F(URLSessionDataTest, CancellingTheAwaitingTaskCancelsTheLoad) {
    // A lambda cannot capture the member by value, hence the local copy; the copy inside load
    // keeps the session alive while a task runs it.
    auto owner = session;
    const URL stalled = url("/stall");
    std::function<Async<URLSession::DataResult>()> load = [owner, stalled] { return owner->data(stalled); };
    try {
        runInCancelledTask(load);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), -999);
    }

    Task<URLSession::DataResult> waiting(load);
    // Gives the load time to get under way, so this cancel interrupts a wait in progress. A slow
    // machine may cancel earlier, but the same -999 is due then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting.cancel();
    try {
        blockingWait(waiting);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), -999);
    }
}

// Takes whole chunks until it has at least limit bytes, then cuts the result: with limit 10 and a
// first chunk of 1000 bytes it consumes 1000 and returns 10. SIZE_MAX reads to the end. bytes is
// taken by value so that the coroutine holds it while suspended.
Async<std::string> readAll(URLSession::AsyncBytes bytes, std::size_t limit) {
    std::string result;
    auto it = bytes.makeAsyncIterator();
    while (result.size() < limit) {
        auto chunk = co_await it.next();
        if (!chunk) break;
        // Must be an EXPECT: a fatal ASSERT contains a plain return, which a coroutine may not
        // have.
        EXPECT_FALSE(chunk->empty());
        result.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    if (result.size() > limit) result.resize(limit);
    co_return result;
}

TEST_F(URLSessionDataTest, BytesGiveTheResponseFirstThenTheBody) {
    auto [bytes, response] = blockingWait(session->bytes(url("/chunked/70000")));
    EXPECT_EQ(response->asHTTP()->statusCode(), 200);
    EXPECT_EQ(blockingWait(readAll(bytes, SIZE_MAX)), patternBody(70000));

    // The response arrives while the body still waits behind the gate.
    auto gated = blockingWait(session->bytes(url("/gated/50000")));
    // Getting here already shows that bytes returns on the response alone, since the gate is
    // released only on the next line.
    EXPECT_EQ(gated.response->expectedContentLength(), 50000);
    server.releaseGate();
    EXPECT_EQ(blockingWait(readAll(gated.bytes, SIZE_MAX)), patternBody(50000));

    // A failure mid-body comes after the bytes that arrived.
    auto dropped = blockingWait(session->bytes(url("/drop/100000")));
    std::string received;
    try {
        auto it = dropped.bytes.makeAsyncIterator();
        // The captures live in the lambda object, not in the coroutine. That temporary lasts until
        // the end of the full expression, so blockingWait has to be part of the same statement;
        // storing the Async and waiting later would leave it with dangling references.
        blockingWait([&]() -> Async<void> {
            while (auto chunk = co_await it.next()) {
                received.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
            }
        }());
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), -1005);
    }
    // received is declared outside the try so that it survives the exception: the 1000 bytes sent
    // before the break must all have been handed over first.
    EXPECT_EQ(received, patternBody(1000));
}

TEST_F(URLSessionDataTest, DroppingTheBytesCancelsTheLoad) {
    // Kept outside the block to watch the load after bytes is gone. Holding the task must not keep
    // the load running; only the bytes do.
    std::shared_ptr<URLSessionDataTask> task;
    {
        // Leaving the block destroys bytes and the session must cancel the load. The gate is never
        // released, so the load cannot complete by itself instead.
        auto [bytes, response] = blockingWait(session->bytes(url("/gated/100000")));
        task = bytes.task();
        EXPECT_EQ(blockingWait(readAll(bytes, 10)), patternBody(10));
    }
    RecordingDownloadDelegate::drain(*session);
    // The cancellation takes effect on another thread, so the state is polled, for up to 3000 * 10
    // ms = 30 seconds.
    for (int i = 0; i < 3000 && task->state() != URLSessionTask::State::completed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    ASSERT_NE(task->error(), nullptr);
    EXPECT_EQ(task->error()->code(), -999);
}

// Polls about once a millisecond for at least 30 seconds, with a last try after the final sleep.
// No lock is held, so the predicate may only read what is fit to be read while other threads
// change it.
template <class Predicate>
bool waitUntil(Predicate predicate) {
    for (int i = 0; i < 30000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// Takes at least atLeast more bytes (false at the end of the body), each
// checked against the server's pattern at its offset.
Async<bool> readPattern(URLSession::AsyncBytes::Iterator& it, std::size_t atLeast, std::size_t& offset,
                        std::size_t& wrong) {
    // Chunks are consumed whole, so offset can end up past until. offset and wrong are references
    // into the caller, which has to keep them alive until the coroutine has finished.
    const std::size_t until = offset + atLeast;
    while (offset < until) {
        auto chunk = co_await it.next();
        if (!chunk) co_return false;
        for (const std::uint8_t byte : *chunk) {
            // The cast makes both sides unsigned, so values above 127 compare correctly.
            // Mismatches are counted because a check per byte could flood the log.
            if (byte != static_cast<std::uint8_t>(TestHTTPSServer::bodyByte(offset))) ++wrong;
            ++offset;
        }
    }
    co_return true;
}

using Gate = detail::BodyReadGate;

// A consumer that lets the load pause each time before it takes enough to
// resume it: every pause and resume keeps the bytes whole and in order,
// and no more than the mark ever waits.
TEST_F(URLSessionDataTest, BytesPauseForASlowConsumerAndResumeWithEveryByteInOrder) {
    // 16 * 1048576 = 16777216 bytes, enough to fill up to the pause mark several times over, as
    // the check for at least three pauses requires.
    constexpr std::size_t kSize = std::size_t{16} << 20;
    auto [bytes, response] = blockingWait(session->bytes(url("/chunked/" + std::to_string(kSize))));
    const auto* gate = bytes.readGate();
    ASSERT_NE(gate, nullptr);
    auto it = bytes.makeAsyncIterator();
    std::size_t offset = 0;
    std::size_t wrong = 0;
    std::size_t pauses = 0;
    for (bool more = true; more;) {
        // Waits for a pause not yet counted or for the end of the load. The second condition is
        // needed because what is left at the end may be too little to pause once more.
        ASSERT_TRUE(waitUntil([&] {
            return gate->pauses() > pauses || bytes.task()->state() == URLSessionTask::State::completed;
        }));
        pauses = gate->pauses();
        // Just enough to get below the resume mark from a full buffer: with marks of, say, 100 and
        // 40 it takes 61 and leaves at most 39. Taking less could leave the load paused and the
        // next wait without a new pause.
        more = blockingWait(readPattern(it, Gate::kPauseMark - Gate::kResumeMark + 1, offset, wrong));
    }
    EXPECT_EQ(offset, kSize);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(gate->pauses(), 3u);
    EXPECT_LE(gate->peakUnread(), Gate::kPauseMark);
    EXPECT_EQ(gate->unread(), 0u);
    // The end of the body can reach the consumer before the task's state changes, so the state is
    // waited for rather than checked at once.
    ASSERT_TRUE(waitUntil([&] { return bytes.task()->state() == URLSessionTask::State::completed; }));
    EXPECT_EQ(bytes.task()->error(), nullptr);
}

// A server that never stops (a 1 GiB body) and a consumer that reads
// nothing: the load stops at the mark and stays there; cancelled while
// paused, it hands over what it read and ends as cancelled.
TEST_F(URLSessionDataTest, AnEndlessBodyUnreadPausesAtTheMarkAndCancelsCleanly) {
    auto [bytes, response] = blockingWait(session->bytes(url("/chunked/1073741824")));
    const auto* gate = bytes.readGate();
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate->pauses() > 0; }));
    // What waits at the moment of the pause. It must lie above the resume mark, or the load would
    // have been due to resume without a read.
    const std::size_t held = gate->unread();
    EXPECT_GT(held, Gate::kResumeMark);
    // With nobody reading, neither the amount held nor the pause count may change; a count of 2
    // would mean that the load had resumed in between.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(gate->unread(), held);
    EXPECT_EQ(gate->pauses(), 1u);
    EXPECT_LE(gate->peakUnread(), Gate::kPauseMark);

    bytes.task()->cancel();
    auto it = bytes.makeAsyncIterator();
    std::size_t offset = 0;
    std::size_t wrong = 0;
    try {
        // Asks for more than can ever come, so reading goes on until the error is thrown. Half of
        // SIZE_MAX keeps offset + atLeast from wrapping around.
        blockingWait(readPattern(it, SIZE_MAX / 2, offset, wrong));
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), -999);
    }
    // Every byte taken in before the cancel comes out ahead of the error, and none is added after
    // it.
    EXPECT_EQ(offset, held);
    EXPECT_EQ(wrong, 0u);
    // The engine must also let go of the transfer it had paused, which may happen a little after
    // the consumer sees the error.
    EXPECT_TRUE(waitUntil([&] { return detail::TaskAccess::engine(*session).transferCount() == 0; }));
}

// Loads of several sessions awaited at once from tasks on the pool: each
// engine is driven by whichever pool thread sees its sockets ready, so
// threads hand work to each other all the time; every caller must still get
// its own whole body or its own error, once.
TEST_F(URLSessionDataTest, ManyTasksAwaitingLoadsOfSeveralSessionsEachGetTheirOwnOutcome) {
    std::vector<std::shared_ptr<URLSession>> sessions{session};
    for (int i = 0; i < 2; ++i) {
        URLSessionConfiguration configuration;
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        sessions.push_back(URLSession::make(configuration));
    }
    // Each load adds one to bodies or to drops, and one to wrong as well if the outcome was not
    // the one its path calls for. The tasks only count; the test thread does the checking.
    struct Outcome {
        std::size_t bodies = 0;
        std::size_t drops = 0;
        std::size_t wrong = 0;
    };
    std::vector<Task<Outcome>> tasks;
    for (std::size_t t = 0; t < 24; ++t) {
        auto owner = sessions[t % sessions.size()];
        std::vector<URL> urls;
        for (std::size_t i = 0; i < 6; ++i) {
            // Spreads sizes over 1 to 200000, never 0. For t = 1 and i = 2 it is 1 + 217377 %
            // 200000 = 17378, and since 3 % 5 is not 4 the path is /chunked/17378; i = 3 gives
            // /drop/122107.
            const std::size_t size = 1 + (t * 7919 + i * 104729) % 200000;
            // Six sums in a row always include one that leaves 4 when divided by 5, so each task
            // meets at least one broken load: 28 of the 144 in all.
            urls.push_back(url((t + i) % 5 == 4 ? "/drop/" + std::to_string(size) : "/chunked/" + std::to_string(size)));
        }
        // Captured by value, because the loop's variables are gone while the task may still be
        // running.
        tasks.emplace_back([owner, urls]() -> Async<Outcome> {
            Outcome outcome;
            for (const auto& target : urls) {
                // Reads the expected size back from the URL itself, so each result is checked
                // against its own request and a body handed to the wrong caller shows up.
                const auto size = static_cast<std::size_t>(std::stoul(target.lastPathComponent()));
                const bool drops = target.path().starts_with("/drop/");
                try {
                    auto [data, response] = co_await owner->data(target);
                    // A body from a /drop/ path is wrong even if its bytes match. The size is
                    // compared first, which skips building the pattern when it already differs.
                    if (drops || data.size() != size || text(data) != patternBody(size)) ++outcome.wrong;
                    ++outcome.bodies;
                } catch (const URLError& error) {
                    if (!drops || error.code() != -1005) ++outcome.wrong;
                    ++outcome.drops;
                }
            }
            co_return outcome;
        });
    }
    std::size_t bodies = 0;
    std::size_t drops = 0;
    for (auto& task : tasks) {
        const auto outcome = blockingWait(task);
        EXPECT_EQ(outcome.wrong, 0u);
        bodies += outcome.bodies;
        drops += outcome.drops;
    }
    // Each of the 144 loads must be counted exactly once, as a body or as an error.
    EXPECT_EQ(bodies + drops, 24u * 6u);
    EXPECT_GT(drops, 0u);
}

// A session that goes away closes its connections and lets go of what
// watched them: nothing is left open once its engine has stopped.
TEST_F(URLSessionDataTest, SessionsThatGoAwayLeaveNoDescriptorOpen) {
    // Lists the process's open descriptors through Linux's /proc. The listing holds a descriptor
    // of its own while it counts, but does so in each count, so comparisons are not affected.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
    };
    // The server's own connection to the fixture's session stays open.
    blockingWait(session->data(url("/bytes/10")));
    RecordingDownloadDelegate::drain(*session);
    // Counted after a first load, so that descriptors opened on first use belong to the baseline
    // and do not look like a leak.
    const auto before = openDescriptors();
    for (int i = 0; i < 4; ++i) {
        URLSessionConfiguration configuration;
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        // Let go of at the end of each pass; four passes make a descriptor left behind by each
        // session add up.
        auto passing = URLSession::make(configuration);
        auto [data, response] = blockingWait(passing->data(url("/bytes/1000")));
        EXPECT_EQ(data.size(), 1000u);
        RecordingDownloadDelegate::drain(*passing);
    }
    // Closing happens on the pool and the server notices the closed
    // connections on its own threads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (openDescriptors() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // At most, not exactly: a descriptor in the baseline may itself have been closed by now.
    EXPECT_LE(openDescriptors(), before);
}

// A session let go of off the pool (by main before it returns, say) is
// gone when the release returns: its engine destroyed, its kept connection
// closed, nothing of it left to run on the pool.
TEST_F(URLSessionDataTest, ASessionLetGoOfOffThePoolIsGoneWhenTheReleaseReturns) {
    blockingWait(session->data(url("/bytes/1000")));  // leaves a kept connection
    RecordingDownloadDelegate::drain(*session);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Other holders may keep the session for a moment after the load. Unless the test's reference
    // is the last, the reset below would not be the one that destroys the session.
    while (session.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(session.use_count(), 1);
    // A weak reference watches the engine without keeping it alive.
    const std::weak_ptr<detail::SessionEngine> engine = detail::TaskAccess::engine(*session).weak_from_this();
    // Nothing is waited for between this and the check, so the engine has to be gone by the time
    // reset returns.
    session.reset();
    EXPECT_TRUE(engine.expired());
}

// A delegate queue already shut down drops each job as it is handed over,
// inside the engine's drive.
class ShutDownQueue final : public Executor {
public:
    // The job is taken by value and destroyed unrun on the calling thread, along with anything it
    // holds, which may be the last reference to the session.
    void enqueue(Job) override {}
    std::shared_ptr<ScheduledJob> enqueueAfter(Duration, Job) override { return nullptr; }
    bool isCurrent() const noexcept override { return false; }
    std::string_view label() const noexcept override { return "shut down"; }
};

// The last reference may go where the release must not wait on itself: in
// the engine's own drive, in a delegate job on the pool, or in one on a
// queue of its own thread (which waits, for the pool).
TEST_F(URLSessionDataTest, ASessionLetGoOfInsideItsOwnWorkDoesNotWaitOnItself) {
    struct Case {
        const char* where;
        std::shared_ptr<Executor> queue;
        // False where the queue throws its jobs away, so the check that it still runs one is
        // skipped.
        bool runsJobs;
    };
    const Case cases[] = {
        {"engine's drive", std::make_shared<ShutDownQueue>(), false},
        {"delegate queue on the pool", SerialExecutor::make("delegate on the pool"), true},
        {"delegate queue on its own thread", SerialExecutor::makeWithOwnThread("delegate on its own thread"), true},
    };
    for (const auto& [where, queue, runsJobs] : cases) {
        SCOPED_TRACE(where);
        URLSessionConfiguration configuration;
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        auto passing = URLSession::make(configuration, nullptr, queue);
        const std::weak_ptr<detail::SessionEngine> engine = detail::TaskAccess::engine(*passing).weak_from_this();
        // A download: no response waits for its delegate's answer.
        auto task = passing->downloadTask(url("/bytes/1000"));
        passing.reset();  // the running task holds the session, then its completion job does
        task->resume();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A release that waited on itself would never let the engine expire; the deadline turns
        // that deadlock into a failed check.
        while (!engine.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(engine.expired());
        if (!runsJobs) continue;
        // The queue is not stuck in the release.
        auto ran = std::make_shared<std::promise<void>>();
        auto done = ran->get_future();
        // The job shares ownership of the promise, so a job that runs only after the wait has
        // timed out still has a promise to set.
        queue->enqueue([ran] { ran->set_value(); });
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
}

}  // namespace url_session_data_tests
}  // namespace nvk
