#include "TestHTTPSServer.h"
#include "nvk/DefaultDownloadTask.h"
#include "nvk/MainExecutor.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionTask.h"
#include "nvk/UUID.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nvk {
namespace default_download_task_tests {

using test::TestHTTPSServer;

// Records the callbacks in the order they reach the main executor.
class RecordingDelegate final : public InstallerDownloadDelegate {
public:
    Async<void> downloadDidFinish(URL location) override {
        EXPECT_TRUE(MainExecutor::shared().isCurrent());
        finished.push_back(location);
        std::ifstream in(location.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        contents = body.str();
        co_return;
    }
    void downloadDidFail(ErrorPtr error) override {
        EXPECT_TRUE(MainExecutor::shared().isCurrent());
        failures.push_back(std::move(error));
    }
    void downloadDidWriteData(std::int64_t receivedBytes, std::int64_t totalBytes) override {
        EXPECT_TRUE(MainExecutor::shared().isCurrent());
        progress.emplace_back(receivedBytes, totalBytes);
    }
    std::size_t outcomes() const { return finished.size() + failures.size(); }

    std::vector<URL> finished;
    std::vector<ErrorPtr> failures;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::string contents;
};

class InstallerDownloadTask : public ::testing::Test {
protected:
    void SetUp() override {
        temporary = std::filesystem::temp_directory_path() / ("nvk-installer-downloads-" + std::to_string(::getpid()));
        std::filesystem::create_directories(temporary);
        URLSessionConfiguration configuration;
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        session = URLSession::make(configuration);
    }
    void TearDown() override { std::filesystem::remove_all(temporary); }

    std::shared_ptr<DefaultDownloadTask> makeTask(const std::string& path) {
        return std::make_shared<DefaultDownloadTask>(*URL::parse(server.url(path)), delegate,
                                                     DefaultDownloadTask::Options{session, temporary});
    }
    // Runs the main executor until the session task has completed and
    // `done` holds. The session marks a task completed on its delegate queue
    // and, after a success, posts nothing more to the main thread, so a
    // watcher wakes the main executor once it sees the state: otherwise the
    // wait would sleep until its deadline whenever the outcome reached the
    // main thread before the state changed.
    static bool runUntilCompleted(const std::shared_ptr<DefaultDownloadTask>& task, const std::function<bool()>& done) {
        const auto completed = [&] { return task->task()->state() == URLSessionTask::State::completed; };
        std::atomic<bool> stop{false};
        std::thread watcher([&] {
            while (!stop.load() && !completed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            MainExecutor::shared().wakeUp();
        });
        const bool finished = MainExecutor::shared().runUntil([&] { return completed() && done(); }, Duration::seconds(30));
        stop = true;
        watcher.join();
        return finished;
    }
    // Runs the main executor until the task's outcome arrived, then lets any
    // late callback arrive too.
    void waitForOutcome(const std::shared_ptr<DefaultDownloadTask>& task) {
        ASSERT_TRUE(runUntilCompleted(task, [&] { return delegate->outcomes() > 0; }));
        // A marker job on the delegate queue: what the queue had to say has been forwarded.
        bool marked = false;
        session->delegateQueue()->enqueue([&marked] {
            MainExecutor::shared().enqueue([&marked] { marked = true; });
        });
        ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return marked; }, Duration::seconds(30)));
    }

    TestHTTPSServer server;
    std::filesystem::path temporary;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(InstallerDownloadTask, FinishedDownloadIsMovedToAKavelDownloadFile) {
    auto task = makeTask("/bytes/20000");
    task->resume();
    waitForOutcome(task);

    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_TRUE(delegate->failures.empty());
    const URL& file = delegate->finished[0];
    EXPECT_EQ(std::filesystem::path(file.path()).parent_path(), temporary);
    const std::string name = file.lastPathComponent();
    ASSERT_EQ(name.size(), 14u + 36u + 4u) << name;
    EXPECT_EQ(name.substr(0, 14), "KavelDownload-");
    EXPECT_EQ(name.substr(50), ".dmg");
    const auto uuid = UUID::fromString(name.substr(14, 36));
    ASSERT_TRUE(uuid) << name;
    EXPECT_EQ(uuid->uuidString(), name.substr(14, 36));  // upper case
    EXPECT_EQ(delegate->contents.size(), 20000u);
    EXPECT_EQ(delegate->contents[0], TestHTTPSServer::bodyByte(0));
    ASSERT_FALSE(delegate->progress.empty());
    EXPECT_EQ(delegate->progress.back(), std::make_pair(std::int64_t{20000}, std::int64_t{20000}));
}

TEST_F(InstallerDownloadTask, UnknownLengthIsReportedAsMinusOne) {
    auto task = makeTask("/chunked/5000");
    task->resume();
    waitForOutcome(task);
    ASSERT_FALSE(delegate->progress.empty());
    for (const auto& [received, total] : delegate->progress) EXPECT_EQ(total, -1);
    EXPECT_EQ(delegate->progress.back().first, 5000);
    EXPECT_EQ(delegate->finished.size(), 1u);
}

TEST_F(InstallerDownloadTask, CancellationFailsOnceWithTheCancelledError) {
    auto task = makeTask("/gated/50000");
    task->resume();
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return !delegate->progress.empty(); }, Duration::seconds(30)));
    task->cancel();
    server.releaseGate();
    waitForOutcome(task);
    EXPECT_TRUE(delegate->finished.empty());
    ASSERT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0]->domain(), kURLErrorDomain);
    EXPECT_EQ(delegate->failures[0]->code(), static_cast<std::int64_t>(URLError::Code::cancelled));
}

TEST_F(InstallerDownloadTask, HTTPErrorStatusOrAnUnaskedRangeFailsTheDownload) {
    using Answer = TestHTTPSServer::RangeAnswer;
    struct Case {
        const char* path;
        URLError::Code code;
        Answer rangeAnswer = Answer::honest;
    };
    for (const auto& c : {Case{"/status/404", URLError::Code::fileDoesNotExist},
                          Case{"/status/500", URLError::Code::badServerResponse},
                          // A part of the image is a server fault, not the image.
                          Case{"/resumable/20000", URLError::Code::badServerResponse, Answer::earlierRangeAlways}}) {
        SCOPED_TRACE(c.path);
        server.answerRangesWith(c.rangeAnswer);
        delegate = std::make_shared<RecordingDelegate>();
        auto task = makeTask(c.path);
        task->resume();
        waitForOutcome(task);
        EXPECT_TRUE(delegate->finished.empty());
        ASSERT_EQ(delegate->failures.size(), 1u);
        EXPECT_EQ(delegate->failures[0]->domain(), kURLErrorDomain);
        EXPECT_EQ(delegate->failures[0]->code(), static_cast<std::int64_t>(c.code));
        // The error page was not kept.
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

// An image beyond the bound fails the download whether its length is stated
// or not, and nothing of it is kept; the default bound leaves room for any
// real image.
TEST_F(InstallerDownloadTask, AnImageBeyondTheBoundFailsAndNothingIsKept) {
    EXPECT_EQ(DefaultDownloadTask::Options{}.maxImageBytes, std::uint64_t{2} << 30);
    for (const char* path : {"/bytes/20000", "/chunked/20000"}) {
        SCOPED_TRACE(path);
        delegate = std::make_shared<RecordingDelegate>();
        DefaultDownloadTask::Options options{session, temporary};
        options.maxImageBytes = 10000;
        auto task = std::make_shared<DefaultDownloadTask>(*URL::parse(server.url(path)), delegate, options);
        task->resume();
        waitForOutcome(task);
        EXPECT_TRUE(delegate->finished.empty());
        ASSERT_EQ(delegate->failures.size(), 1u);
        EXPECT_EQ(delegate->failures[0]->code(), static_cast<std::int64_t>(URLError::Code::dataLengthExceedsMaximum));
        for (const auto& [received, total] : delegate->progress) EXPECT_LE(received, 10000);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

TEST_F(InstallerDownloadTask, DelegateGoneDropsTheEvents) {
    auto task = makeTask("/bytes/1000");
    std::weak_ptr<RecordingDelegate> weak = delegate;
    auto kept = delegate;
    delegate.reset();
    task->resume();
    ASSERT_TRUE(runUntilCompleted(task, [] { return true; }));
    // Nothing to observe but the absence of a crash; the recorder stays empty
    // because it is no longer the task's delegate.
    kept.reset();
    EXPECT_TRUE(weak.expired());
    MainExecutor::shared().runUntilIdle();
    delegate = std::make_shared<RecordingDelegate>();
}

TEST(InstallerDownloadTaskNames, FileNameIsKavelDownloadWithAnUpperCaseUUID) {
    const auto a = DefaultDownloadTask::makeDownloadFileName();
    const auto b = DefaultDownloadTask::makeDownloadFileName();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), std::string("KavelDownload-").size() + 36 + 4);
    EXPECT_TRUE(UUID::fromString(a.substr(14, 36)).has_value());
    EXPECT_EQ(a.substr(14, 36), UUID::fromString(a.substr(14, 36))->uuidString());
}

}  // namespace
}  // namespace nvk
