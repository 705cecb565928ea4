/*
 * Runs real downloads through a URLSession against a local HTTPS server and checks what the
 * delegate sees, what lands on disk and what the task reports afterwards. The fixture points
 * TMPDIR at a folder of its own, so a forgotten file shows up as a non-empty folder. Most tests go
 * through its download() helper, which starts a task and blocks until completion; tests that
 * cancel, swap the queue or place the delegate elsewhere drive the session by hand. The shared
 * delegate records callbacks as they come, so expectations are read only after a wait has
 * returned.
 */
#include "RecordingDownloadDelegate.h"
#include "TaskAccess.h"
#include "TestHTTPSServer.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace nvk {
namespace url_session_download_tests {

using test::RecordingDownloadDelegate;
using test::TestHTTPSServer;

// Takes each byte from the server's own generator, so the expected and served bodies cannot drift
// apart. A size of 0 gives an empty string.
std::string expectedBody(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(TestHTTPSServer::bodyByte(i));
    return text;
}

// Adds the test authority to a default configuration. Without it the handshake with the test
// server fails with -1202, as UntrustedServerCertificateFailsVerification shows.
URLSessionConfiguration trustingTestAuthority() {
    URLSessionConfiguration configuration;
    configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
    return configuration;
}

class URLSessionDownloadTest : public ::testing::Test {
protected:
    // Each test binary runs one test, so download files go to a folder of
    // this test alone, where leftovers can be seen.
    void SetUp() override {
        // The path must be computed before TMPDIR is changed, because temp_directory_path() reads
        // that variable. The process id keeps test processes running side by side out of each
        // other's folders.
        downloads = std::filesystem::temp_directory_path() / ("nvk-downloads-" + std::to_string(::getpid()));
        std::filesystem::create_directories(downloads);
        ::setenv("TMPDIR", downloads.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        // Also clears what a test keeps on purpose, such as moved.bin.
        std::filesystem::remove_all(downloads);
    }
    // Subfolders count as content too, and a missing folder throws instead of returning true.
    bool downloadFolderIsEmpty() const { return std::filesystem::is_empty(downloads); }

    // Starts a download of url on a session with configuration and waits
    // for its completion.
    std::shared_ptr<URLSessionDownloadTask> download(const std::string& url,
                                                     URLSessionConfiguration configuration = trustingTestAuthority()) {
        // Kept in the fixture so that the session outlives this call and tests can still inspect
        // the returned task. The url must parse, since the result is dereferenced unchecked. The
        // delegate is attached before resume() so that no callback can precede it. The wait uses
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        session = URLSession::make(std::move(configuration));
        auto task = session->downloadTask(*URL::parse(url));
        task->setDelegate(delegate);
        task->resume();
        EXPECT_TRUE(delegate->waitForCompletion(*session));
        return task;
    }

    // 0 stands for no error, so expecting a negative code also proves that an error was delivered.
    std::int64_t errorCode() const { return delegate->completionError ? delegate->completionError->code() : 0; }

    std::filesystem::path downloads;
    // Declared before session and therefore destroyed after it: the server is still there while
    // the fixture lets its session go.
    TestHTTPSServer server;
    std::shared_ptr<URLSession> session;
    // download() reads this pointer when called, so a test with several downloads assigns a fresh
    // recorder before the next one to keep the results apart.
    std::shared_ptr<RecordingDownloadDelegate> delegate = std::make_shared<RecordingDownloadDelegate>();
};

TEST_F(URLSessionDownloadTest, DownloadsWithContentLengthReportingProgressFinishAndOneCompletion) {
    // 3,145,745 bytes: large enough to arrive in many pieces, and the extra 17 keep the size from
    // being a multiple of a power-of-two buffer.
    constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
    auto task = download(server.url("/bytes/" + std::to_string(kSize)));

    EXPECT_EQ(delegate->completionError, nullptr);
    EXPECT_EQ(delegate->completionCount, 1);
    EXPECT_EQ(delegate->finishCount, 1);
    EXPECT_FALSE(delegate->completedBeforeFinish);
    EXPECT_TRUE(delegate->fileExistedDuringFinish);
    EXPECT_EQ(delegate->finishedContents, expectedBody(kSize));

    ASSERT_FALSE(delegate->progress.empty());
    std::int64_t sum = 0, previous = 0;
    // Each total must equal the sum of the pieces so far and must grow. Pieces of 1000 and 500
    // give totals of 1000 and 1500; a report of 0 bytes would fail the growth check.
    for (const auto& report : delegate->progress) {
        sum += report.bytesWritten;
        EXPECT_EQ(report.totalBytesWritten, sum);
        EXPECT_GT(report.totalBytesWritten, previous);
        EXPECT_EQ(report.totalBytesExpectedToWrite, static_cast<std::int64_t>(kSize));
        previous = report.totalBytesWritten;
    }
    // The reports together cover the whole body, so the last piece is not left unreported.
    EXPECT_EQ(sum, static_cast<std::int64_t>(kSize));

    // Covers both a missing response and one that is not HTTP, so the assertion stops the test
    // before a null pointer is used.
    const auto* http = task->response() ? task->response()->asHTTP() : nullptr;
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_EQ(http->expectedContentLength(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(http->value("content-type"), "application/octet-stream");
    EXPECT_EQ(task->countOfBytesReceived(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
}

TEST_F(URLSessionDownloadTest, ChunkedBodyReportsUnknownExpectedTotal) {
    constexpr std::size_t kSize = 200'000;
    auto task = download(server.url("/chunked/" + std::to_string(kSize)));

    EXPECT_EQ(delegate->completionError, nullptr);
    EXPECT_EQ(delegate->finishedContents, expectedBody(kSize));
    ASSERT_FALSE(delegate->progress.empty());
    // A chunked body announces no length, and -1 marks that in each report as well as in the
    // response.
    for (const auto& report : delegate->progress) EXPECT_EQ(report.totalBytesExpectedToWrite, -1);
    // The count of bytes written stays exact even though the expected total is unknown.
    EXPECT_EQ(delegate->progress.back().totalBytesWritten, static_cast<std::int64_t>(kSize));
    EXPECT_EQ(task->response()->expectedContentLength(), -1);
}

TEST_F(URLSessionDownloadTest, FinishedFileIsDeletedOnceTheCallbackReturns) {
    download(server.url("/bytes/5000"));
    ASSERT_TRUE(delegate->finishedLocation);
    EXPECT_TRUE(delegate->finishedLocation->isFileURL());
    EXPECT_TRUE(delegate->fileExistedDuringFinish);
    // Together with the line above, this places the deletion between the two callbacks: the file
    // is there during finish and gone by completion.
    EXPECT_FALSE(delegate->fileExistedAtCompletion);
    EXPECT_FALSE(std::filesystem::exists(delegate->finishedLocation->path()));
    // rfind with position 0 can match only at the start, so this tests that the path begins with
    // the fixture's folder.
    EXPECT_EQ(delegate->finishedLocation->path().rfind(downloads.string(), 0), 0u);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// A session with a download folder of its own writes there, never in the
// temporary folder other programs share.
TEST_F(URLSessionDownloadTest, AConfiguredDownloadFolderHoldsTheFile) {
    // Placed inside the fixture's folder so that TearDown removes it even when an assertion ends
    // the test early.
    const auto own = downloads / "own";
    std::filesystem::create_directory(own);
    auto configuration = trustingTestAuthority();
    configuration.downloadDirectory = own;
    download(server.url("/bytes/5000"), std::move(configuration));
    ASSERT_TRUE(delegate->finishedLocation);
    // Compares the exact parent, because a prefix check against downloads would also pass for a
    // file written to the shared temporary folder.
    EXPECT_EQ(std::filesystem::path(delegate->finishedLocation->path()).parent_path(), own);
    EXPECT_TRUE(delegate->fileExistedDuringFinish);
    EXPECT_TRUE(std::filesystem::is_empty(own));
    // The empty subfolder would itself count as content in the check that follows.
    std::filesystem::remove(own);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// A delegate that keeps the file by moving it inside the callback, as the
// installer's download task does.
class MovingDelegate final : public URLSessionDownloadDelegate {
public:
    explicit MovingDelegate(std::filesystem::path destination) : destination_(std::move(destination)) {}
    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const URL& location) override {
        // The move has to happen before this callback returns, since a file still at location is
        // deleted then. Source and destination both lie under the fixture's folder, so a plain
        // rename suffices; it throws if it fails.
        std::filesystem::rename(location.path(), destination_);
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) override {
        std::lock_guard lock(mutex_);
        completed_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers a completion that came before the wait as well as spurious
        // wake-ups. The result is false once 30 seconds pass without completion.
        return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return completed_; });
    }

private:
    std::filesystem::path destination_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool completed_ = false;
};

// A delegate queue that keeps its jobs until the test drops them unrun, as
// a queue torn down with work pending does.
class HoldingQueue final : public Executor {
public:
    // Stores the job and never runs it, so callbacks sent to this queue do not reach the delegate.
    void enqueue(Job job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }
    // Ignores the delay and holds the job like any other; there is no scheduled job to hand back.
    std::shared_ptr<ScheduledJob> enqueueAfter(Duration, Job job) override {
        enqueue(std::move(job));
        return nullptr;
    }
    bool isCurrent() const noexcept override { return false; }
    std::string_view label() const noexcept override { return "holding"; }

    // Waits (a failure guard of 30 s) until done() holds after a job came.
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        // done() runs with mutex_ held and is checked again when a job arrives, so it must not
        // call back into this queue.
        return changed_.wait_for(lock, std::chrono::seconds(30), done);
    }
    void dropAll() {
        // Declared outside the locked block so that the jobs are destroyed after the mutex is
        // released. Destroying a job runs the destructors of whatever it captured, which could
        // deadlock if they reached enqueue() under the lock.
        std::vector<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(jobs_);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job> jobs_;
};

TEST_F(URLSessionDownloadTest, AFinishedFileIsDeletedWhenItsDelegateQueueDropsTheJob) {
    auto queue = std::make_shared<HoldingQueue>();
    session = URLSession::make(trustingTestAuthority(), nullptr, queue);
    auto task = session->downloadTask(*URL::parse(server.url("/bytes/5000")));
    task->setDelegate(delegate);
    task->resume();
    // The completion is the last job of a load; the task lets its session
    // go as it is queued.
    ASSERT_TRUE(queue->waitUntil([&] { return detail::TaskAccess::session(*task) == nullptr; }));
    // The download is done and its file waits on disk for the finish job that is still held.
    EXPECT_FALSE(downloadFolderIsEmpty());
    queue->dropAll();
    // The delegate was never called and the file is gone all the same, so its removal depends on
    // the job's destruction, not on its running.
    EXPECT_EQ(delegate->finishCount, 0);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

TEST_F(URLSessionDownloadTest, FileMovedDuringTheCallbackSurvivesAndDelegateIsReleased) {
    const auto destination = downloads / "moved.bin";
    auto moving = std::make_shared<MovingDelegate>(destination);
    std::weak_ptr<MovingDelegate> weakDelegate = moving;
    session = URLSession::make(trustingTestAuthority());
    auto task = session->downloadTask(*URL::parse(server.url("/redirect/4096")));
    // Moves the test's only strong reference into the task, so that weakDelegate can expire once
    // the task lets go.
    task->setDelegate(std::move(moving));
    task->resume();
    ASSERT_TRUE(weakDelegate.lock()->wait());
    // Lets work still queued behind the completion callback finish before the release is checked.
    RecordingDownloadDelegate::drain(*session);

    EXPECT_EQ(std::filesystem::file_size(destination), 4096u);
    // The task lets its delegate go after the completion, so a delegate that
    // owns its task does not leak.
    EXPECT_TRUE(weakDelegate.expired());
    EXPECT_EQ(task->delegate(), nullptr);
    // Redirects are followed; the response is the final one.
    EXPECT_EQ(task->response()->url().path(), "/bytes/4096");
}

TEST_F(URLSessionDownloadTest, HTTPErrorStatusIsAFinishedLoadWhoseResponseGivesTheURLError) {
    // The two statuses map to different URL errors: 404 to fileDoesNotExist, 500 to
    // badServerResponse. For the session itself both are ordinary finished loads without a
    // completion error.
    for (int status : {404, 500}) {
        delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = download(server.url("/status/" + std::to_string(status)));
        EXPECT_EQ(delegate->completionError, nullptr) << status;
        EXPECT_EQ(delegate->finishCount, 1) << status;
        ASSERT_NE(delegate->responseDuringFinish, nullptr);
        const auto* http = delegate->responseDuringFinish->asHTTP();
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->statusCode(), status);
        EXPECT_EQ(http->mimeType(), "text/plain");
        const auto error = URLError::fromResponse(*delegate->responseDuringFinish);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NSURLErrorDomain");
        EXPECT_EQ(error->urlErrorCode(),
                  status == 404 ? URLError::Code::fileDoesNotExist : URLError::Code::badServerResponse);
    }
}

TEST_F(URLSessionDownloadTest, CancelMidBodyCompletesOnceWithCancelledAndDeletesThePartialFile) {
    session = URLSession::make(trustingTestAuthority());
    auto task = session->downloadTask(*URL::parse(server.url("/gated/100000")));
    task->setDelegate(delegate);
    task->resume();
    // Cancelling only after the first progress report ensures that part of the body has arrived,
    // so this is a cancel in mid-transfer.
    ASSERT_TRUE(delegate->waitForProgress());
    task->cancel();
    // The second call must not produce a second completion.
    task->cancel();
    ASSERT_TRUE(delegate->waitForCompletion(*session));

    EXPECT_EQ(delegate->completionCount, 1);
    EXPECT_EQ(delegate->finishCount, 0);
    ASSERT_NE(delegate->completionError, nullptr);
    EXPECT_EQ(delegate->completionError->domain(), "NSURLErrorDomain");
    EXPECT_EQ(errorCode(), -999);
    EXPECT_EQ(task->error(), delegate->completionError);
    // The body had started, so the server announced its length.
    EXPECT_EQ(delegate->progress.front().totalBytesExpectedToWrite, 100000);
    EXPECT_LT(task->countOfBytesReceived(), 100000);
    EXPECT_TRUE(downloadFolderIsEmpty());
    // Cancelling a completed task changes nothing.
    task->cancel();
    task->resume();
    // Gives a wrongly queued extra completion the chance to arrive before the count is checked
    // again.
    RecordingDownloadDelegate::drain(*session);
    EXPECT_EQ(delegate->completionCount, 1);
}

TEST_F(URLSessionDownloadTest, CancelBeforeResumeCompletesWithCancelledWithoutLoading) {
    session = URLSession::make(trustingTestAuthority());
    auto task = session->downloadTask(*URL::parse(server.url("/bytes/10")));
    task->setDelegate(delegate);
    task->cancel();
    // Resuming a cancelled task must not revive it. The completion still arrives, while the empty
    // progress and null response show that nothing was loaded.
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion(*session));
    EXPECT_EQ(delegate->completionCount, 1);
    EXPECT_EQ(errorCode(), -999);
    EXPECT_TRUE(delegate->progress.empty());
    EXPECT_EQ(task->response(), nullptr);
}

TEST_F(URLSessionDownloadTest, ServerDroppingTheConnectionMidBodyIsConnectionLost) {
    download(server.url("/drop/100000"));
    EXPECT_EQ(errorCode(), -1005);
    EXPECT_EQ(delegate->finishCount, 0);
    EXPECT_EQ(delegate->completionCount, 1);
    // The cast gives null for a missing error as well as for one of another type, so the assertion
    // below covers both.
    auto* urlError = dynamic_cast<const URLError*>(delegate->completionError.get());
    ASSERT_NE(urlError, nullptr);
    EXPECT_EQ(urlError->failingURLString(), server.url("/drop/100000"));
    ASSERT_NE(urlError->underlying(), nullptr);
    // libcurl reports this code when a transfer ends short of its announced length. It stays
    // available beneath the URL error for diagnosis.
    EXPECT_EQ(urlError->underlying()->code(), CURLE_PARTIAL_FILE);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

TEST_F(URLSessionDownloadTest, UntrustedServerCertificateFailsVerification) {
    // Neither the system store alone nor an unrelated extra authority
    // trusts the server.
    download(server.url("/bytes/10"), URLSessionConfiguration{});
    EXPECT_EQ(errorCode(), -1202);
    EXPECT_EQ(delegate->finishCount, 0);

    // A new recorder, so that the second -1202 cannot be left over from the first download.
    delegate = std::make_shared<RecordingDownloadDelegate>();
    URLSessionConfiguration other;
    other.extraCertificateAuthorityFile = TestHTTPSServer::otherAuthorityFile();
    download(server.url("/bytes/10"), other);
    EXPECT_EQ(errorCode(), -1202);
}

TEST_F(URLSessionDownloadTest, HostNameMustMatchTheCertificate) {
    // Signed by the trusted authority, but for another name.
    TestHTTPSServer wrongName("wrong-name");
    // The default configuration trusts the signing authority, which leaves the host name as the
    // reason for the failure.
    download(wrongName.url("/bytes/10"));
    EXPECT_EQ(errorCode(), -1202);

    // The name form of the right host is accepted.
    delegate = std::make_shared<RecordingDownloadDelegate>();
    download("https://localhost:" + std::to_string(server.port()) + "/bytes/10");
    EXPECT_EQ(delegate->completionError, nullptr);
}

TEST_F(URLSessionDownloadTest, ConnectionRefusedIsCannotConnectToHost) {
    // A bound socket that does not listen refuses connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, so the kernel picks a free one; getsockname() below
    // reads back which it was.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    // The socket stays open until the download has ended, so no other process can take the port
    // and start answering on it.
    download("https://127.0.0.1:" + std::to_string(port) + "/bytes/10");
    ::close(fd);
    EXPECT_EQ(errorCode(), -1004);
    EXPECT_EQ(delegate->completionCount, 1);
}

TEST_F(URLSessionDownloadTest, NoDataWithinTheRequestTimeoutIsTimedOut) {
    URLSessionConfiguration configuration = trustingTestAuthority();
    // A short limit keeps the test brief, as the stalled request has to run into it.
    configuration.timeoutIntervalForRequest = 1;
    download(server.url("/stall"), configuration);
    EXPECT_EQ(errorCode(), -1001);
}

TEST_F(URLSessionDownloadTest, SessionDelegateReceivesCallbacksOfTasksWithoutTheirOwn) {
    // The delegate goes to the session and the task gets none. The download() helper would set one
    // on the task and bypass the fallback tested here.
    session = URLSession::make(trustingTestAuthority(), delegate);
    auto task = session->downloadTask(*URL::parse(server.url("/bytes/64")));
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion(*session));
    EXPECT_EQ(delegate->finishedContents, expectedBody(64));
    EXPECT_EQ(delegate->completionError, nullptr);
}

TEST_F(URLSessionDownloadTest, ParallelDownloadsEachCompleteOnce) {
    session = URLSession::make(trustingTestAuthority());
    std::vector<std::shared_ptr<RecordingDownloadDelegate>> delegates;
    std::vector<std::shared_ptr<URLSessionDownloadTask>> tasks;
    for (int i = 0; i < 4; ++i) {
        delegates.push_back(std::make_shared<RecordingDownloadDelegate>());
        // Sizes run from 50,000 to 50,003, so a body handed to the wrong delegate is noticed: the
        // one at index 2 must hold exactly 50,002 bytes.
        tasks.push_back(session->downloadTask(*URL::parse(server.url("/chunked/" + std::to_string(50'000 + i)))));
        tasks.back()->setDelegate(delegates.back());
        tasks.back()->resume();
    }
    // Waiting starts only after all four tasks have been resumed, so the transfers can overlap.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(delegates[i]->waitForCompletion(*session));
        EXPECT_EQ(delegates[i]->completionCount, 1);
        EXPECT_EQ(delegates[i]->completionError, nullptr);
        EXPECT_EQ(delegates[i]->finishedContents, expectedBody(50'000 + i));
    }
}

}  // namespace
}  // namespace nvk
