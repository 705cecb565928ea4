// Task creation, request-body progress and resumed downloads, against the
// loopback HTTPS server.

#include "RecordingDownloadDelegate.h"
#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace nvk {
namespace url_session_task_event_tests {

using test::RecordingDownloadDelegate;
using test::TestHTTPSServer;

// Builds the bytes that bodyByte gives for offsets 0 to size - 1, so a whole received body or file
// can be compared in one step.
std::string patternBody(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(TestHTTPSServer::bodyByte(i));
    return text;
}

URLSessionConfiguration trustingTestAuthority() {
    URLSessionConfiguration configuration;
    configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
    return configuration;
}

// The three counts of one didSendBodyData call, kept so that expectSendsUpTo can check the whole
// series after the load.
struct SendReport {
    std::int64_t bytesSent;
    std::int64_t totalBytesSent;
    std::int64_t totalBytesExpectedToSend;
};

// Records a task's callbacks in order: C created, S body sent, R response,
// D data, E completion.
class RecordingTaskDelegate final : public URLSessionDataDelegate {
public:
    void didCreateTask(URLSession&, URLSessionTask&) override { record('C'); }
    void didSendBodyData(URLSession&, URLSessionTask&, std::int64_t bytesSent, std::int64_t totalBytesSent,
                         std::int64_t totalBytesExpectedToSend) override {
        // Locks here and not through record, because the event and its report have to be added
        // under one hold and std::mutex cannot be locked twice by a thread.
        std::lock_guard lock(mutex);
        events += 'S';
        sends.push_back({bytesSent, totalBytesSent, totalBytesExpectedToSend});
    }
    void didReceiveResponse(URLSession&, URLSessionDataTask&, const std::shared_ptr<const URLResponse>&,
                            ResponseCompletionHandler completionHandler) override {
        record('R');
        // record has released the mutex by now, so whatever the handler sets off can take it
        // again.
        completionHandler(ResponseDisposition::allow);
    }
    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        std::lock_guard lock(mutex);
        // Neighbouring chunks share one D, so the string does not depend on how the body was
        // split: a response and three chunks read RD, not RDDD. The bytes of each chunk are still
        // appended.
        if (events.empty() || events.back() != 'D') events += 'D';
        body.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& failure) override {
        {
            std::lock_guard lock(mutex);
            events += 'E';
            error = failure;
        }
        // Notified after the inner block has released the mutex, so the woken waiter can take it
        // at once.
        changed.notify_all();
    }

    bool waitForCompletion(URLSession& session) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait too, so a completion that came earlier is
        // not missed. After 30 s without an E the result is false, and callers stop with
        // ASSERT_TRUE.
        if (!changed.wait_for(lock, std::chrono::seconds(30), [this] { return events.ends_with('E'); })) return false;
        // A callback still to run needs this mutex, so holding it while draining could block both
        // sides.
        lock.unlock();
        RecordingDownloadDelegate::drain(session);
        return true;
    }

    // Guards the fields below while callbacks run. The tests read them without it, once the load
    // has ended and the session has been drained.
    std::mutex mutex;
    std::condition_variable changed;
    std::string events;
    std::vector<SendReport> sends;
    std::string body;
    ErrorPtr error;

private:
    void record(char event) {
        std::lock_guard lock(mutex);
        events += event;
    }
};

// Sent counts only rise, each report's step adds up to them, and the last
// reaches the body's length, which every report announces.
void expectSendsUpTo(const std::vector<SendReport>& sends, std::int64_t length, const std::string& label) {
    // A failed ASSERT leaves this helper only, not the calling test. It keeps sends.back() below
    // from being called on an empty vector.
    ASSERT_FALSE(sends.empty()) << label;
    std::int64_t previous = 0;
    for (const auto& report : sends) {
        EXPECT_EQ(report.totalBytesExpectedToSend, length) << label;
        EXPECT_GT(report.totalBytesSent, previous) << label;
        // Totals of 16384 and then 20000, for instance, need steps of 16384 and 3616. A lost or
        // repeated report breaks the sum.
        EXPECT_EQ(report.bytesSent, report.totalBytesSent - previous) << label;
        previous = report.totalBytesSent;
    }
    EXPECT_EQ(sends.back().totalBytesSent, length) << label;
}

class URLSessionTaskEventTest : public ::testing::Test {
protected:
    // Download files go to a folder of this test alone, where leftovers
    // can be seen.
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder,
        // which the emptiness checks depend on.
        downloads = std::filesystem::temp_directory_path() / ("nvk-task-events-" + std::to_string(::getpid()));
        std::filesystem::create_directories(downloads);
        ::setenv("TMPDIR", downloads.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        std::filesystem::remove_all(downloads);
    }
    bool downloadFolderIsEmpty() const { return std::filesystem::is_empty(downloads); }

    std::filesystem::path downloads;
    // Made with the fixture object, before SetUp sets TMPDIR. The tests that look for partial
    // files in downloads therefore need the session to look the folder up later than its own
    // creation.
    std::shared_ptr<URLSession> session = URLSession::make(trustingTestAuthority());
};

// Sends bodies from memory, from a file and from the request itself to a path that echoes them.
// The echo shows that the bytes arrived whole, while the delegate's reports and the task's own
// counters have to agree on the length.
TEST_F(URLSessionTaskEventTest, AnUploadIsCreatedOnceFirstAndReportsItsBodySentUpToItsLength) {
    TestHTTPSServer server;
    // The length, 3145733, is odd, so no buffer of an even size divides it and the last piece sent
    // is a short one.
    const std::string large = patternBody(3 * 1024 * 1024 + 5);
    const auto file = downloads / "upload.bin";
    std::ofstream(file, std::ios::binary) << large;
    struct Case {
        std::string label;
        // Chooses how the body is handed over: "bytes" and "file" make upload tasks, and any other
        // value puts the body in the request of a data task.
        std::string source;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"small from memory", "bytes", "twelve bytes"},
        {"large from memory", "bytes", large},
        {"large from a file", "file", large},
        {"request body", "httpBody", patternBody(70000)},
    };
    for (const auto& c : cases) {
        URLRequest request(*URL::parse(server.url("/echo")));
        request.httpMethod = "POST";
        // Not a form: the server would take the body apart.
        request.setValue("application/octet-stream", "Content-Type");
        std::shared_ptr<URLSessionDataTask> task;
        if (c.source == "bytes") {
            task = session->uploadTask(request, std::vector<std::uint8_t>(c.body.begin(), c.body.end()));
        } else if (c.source == "file") {
            task = session->uploadTask(request, URL::fileURL(file.string()));
        } else {
            request.httpBody = std::vector<std::uint8_t>(c.body.begin(), c.body.end());
            task = session->dataTask(request);
        }
        auto delegate = std::make_shared<RecordingTaskDelegate>();
        // Set before resume, since the creation callback is expected on this delegate and comes
        // before everything else.
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session)) << c.label;
        EXPECT_EQ(delegate->error, nullptr) << c.label;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch,
        // here up to 3 MiB each.
        EXPECT_TRUE(delegate->body == c.body) << c.label;
        const auto length = static_cast<std::int64_t>(c.body.size());
        expectSendsUpTo(delegate->sends, length, c.label);
        // One creation, before anything else; every send before the completion.
        EXPECT_EQ(delegate->events.front(), 'C') << c.label << ": " << delegate->events;
        EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), 'C'), 1) << c.label;
        EXPECT_EQ(delegate->events.back(), 'E') << c.label;
        // The task's counters have to end at the same length as the last report, so a caller
        // without a delegate can read the same result.
        EXPECT_EQ(task->countOfBytesSent(), length) << c.label;
        EXPECT_EQ(task->countOfBytesExpectedToSend(), length) << c.label;
    }
}

TEST_F(URLSessionTaskEventTest, TheAwaitableUploadPassesCreationAndSendsToTheCallersDelegate) {
    TestHTTPSServer server;
    const std::string body = patternBody(500000);
    URLRequest request(*URL::parse(server.url("/echo")));
    request.httpMethod = "POST";
    request.setValue("application/octet-stream", "Content-Type");
    auto delegate = std::make_shared<RecordingTaskDelegate>();
    // The coroutine returns data and response itself; the delegate passed along is there for the
    // events on the way.
    auto [data, response] =
        blockingWait(session->upload(request, std::vector<std::uint8_t>(body.begin(), body.end()), delegate));
    // blockingWait returns on the result and not on a delegate callback, so the session is drained
    // before the delegate's records are read.
    RecordingDownloadDelegate::drain(*session);
    EXPECT_EQ(data.size(), body.size());
    expectSendsUpTo(delegate->sends, static_cast<std::int64_t>(body.size()), "awaitable");
    EXPECT_EQ(delegate->events.front(), 'C') << delegate->events;
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), 'C'), 1);
}

TEST_F(URLSessionTaskEventTest, TasksWithoutABodyAreCreatedOnceFirstAndSendNothing) {
    TestHTTPSServer server;
    // A task cancelled before it ran is still announced before its completion.
    for (const bool runs : {true, false}) {
        // Both rounds expect the same order, C first and once, whether the task is resumed or
        // cancelled without ever being resumed.
        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(*URL::parse(server.url("/bytes/5000")));
        task->setDelegate(delegate);
        if (runs) {
            task->resume();
        } else {
            task->cancel();
        }
        ASSERT_TRUE(delegate->waitForCompletion(*session));
        EXPECT_EQ(delegate->events.front(), 'C') << delegate->events;
        EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), 'C'), 1) << delegate->events;
        EXPECT_EQ(task->countOfBytesSent(), 0);
    }
}

// Starts a download of /resumable/<size>, cancels it for resume data once
// its first 1000 bytes are written and returns the resume data.
std::vector<std::uint8_t> cancelForResumeData(URLSession& session, TestHTTPSServer& server, std::size_t size,
                                              std::shared_ptr<RecordingDownloadDelegate>& delegate) {
    auto task = session.downloadTask(*URL::parse(server.url("/resumable/" + std::to_string(size))));
    std::promise<std::vector<std::uint8_t>> produced;
    auto resumeData = produced.get_future();
    // Both lambdas refer to locals of this function. The wait for completion below keeps those
    // alive while the task runs. The hook is set before resume so that the first progress report
    // cannot slip past it.
    delegate->onFirstProgress = [&task, &produced] {
        task->cancelByProducingResumeData([&produced](std::vector<std::uint8_t> data) { produced.set_value(std::move(data)); });
    };
    task->setDelegate(delegate);
    task->resume();
    EXPECT_TRUE(delegate->waitForCompletion(session));
    // A missing error counts as code 0, so a download that finished before the cancel took effect
    // fails here too.
    EXPECT_EQ(delegate->completionError ? delegate->completionError->code() : 0,
              static_cast<std::int64_t>(URLError::Code::cancelled));
    // A wait of zero seconds only looks: the resume data has to be there by the time the
    // completion has been delivered, not some time later.
    EXPECT_EQ(resumeData.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    return resumeData.get();
}

// Runs the same cancel and resume twice. An unchanged file continues behind the kept 1000 bytes; a
// changed one is fetched anew from offset 0, since joining the two versions would give a file that
// never existed.
TEST_F(URLSessionTaskEventTest, AResumedDownloadGoesOnFromItsOffsetOrStartsOverWhenTheFileChanged) {
    constexpr std::size_t kSize = 200000;
    for (const bool changed : {false, true}) {
        TestHTTPSServer server;
        auto first = std::make_shared<RecordingDownloadDelegate>();
        auto resumeData = cancelForResumeData(*session, server, kSize, first);
        ASSERT_FALSE(resumeData.empty());
        // Fixes the offset the checks below rely on: the first task wrote exactly 1000 bytes.
        ASSERT_EQ(first->progress.back().totalBytesWritten, 1000);
        // The first task's partial file is all that is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1);
        // Changed after the first part is on disk and before the resumed request, so the validator
        // in the resume data no longer matches.
        if (changed) server.changeResumableFile();

        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(resumeData);
        ASSERT_NE(task, nullptr);
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session));
        server.releaseGate();

        EXPECT_EQ(delegate->completionError, nullptr) << changed;
        ASSERT_EQ(delegate->resumes.size(), 1u) << changed;
        // The pair holds the offset the load goes on from and the expected size: 1000 and 200000
        // for the same file, 0 and 200000 for a changed one.
        EXPECT_EQ(delegate->resumes[0].first, changed ? 0 : 1000);
        EXPECT_EQ(delegate->resumes[0].second, static_cast<std::int64_t>(kSize));
        // Creation, then the resume offset, then the first write: a delegate has to know the
        // offset before it counts written bytes.
        EXPECT_TRUE(delegate->events.starts_with("COW")) << delegate->events;
        // Written totals count from the start of the file and not from the offset, so the last one
        // is 200000 even when the kept 1000 bytes were not fetched again.
        EXPECT_EQ(delegate->progress.back().totalBytesWritten, static_cast<std::int64_t>(kSize));
        EXPECT_EQ(delegate->progress.back().totalBytesExpectedToWrite, static_cast<std::int64_t>(kSize));
        EXPECT_TRUE(delegate->finishedContents == patternBody(kSize)) << changed;
        // The folder is empty although the download succeeded: neither the partial file nor the
        // finished one stays behind after completion.
        EXPECT_TRUE(downloadFolderIsEmpty());
    }
}

// The partial file resume data names.
std::filesystem::path keptFileOf(const std::vector<std::uint8_t>& resumeData, const std::filesystem::path& folder) {
    // Each getline overwrites the last one, so after three the line at index 2 is left, the file's
    // name. The lines are header, address, name, offset and validator.
    std::istringstream lines(std::string(resumeData.begin(), resumeData.end()));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(lines, line);
    return folder / line;
}

// Each case cancels an honest download at 1000 bytes and then resumes it against one kind of
// answer. An answer that does not fit is either replaced by a fresh load of the whole file or ends
// in badServerResponse; bytes of two answers must not end up mixed in a finished file.
TEST_F(URLSessionTaskEventTest, AResumedDownloadDecidesOnTheHeadOfTheAnswerAndNeverKeepsStaleBytes) {
    constexpr std::size_t kSize = 20000;
    using Answer = TestHTTPSServer::RangeAnswer;
    struct Case {
        std::string label;
        Answer answer;
        // The finished load's status and file, and where it went on; or
        // the error it fails with, having written nothing unless it wrote
        // its range before the fault showed.
        int status;
        std::string contents;
        // Offset and expected size, as in resumes: {0, kSize} is a load that started over, and {0,
        // 0} an answer whose body is empty.
        std::pair<std::int64_t, std::int64_t> resumedAt;
        std::int64_t error;
        bool writesBeforeFailing = false;
    };
    const auto badServerResponse = static_cast<std::int64_t>(URLError::Code::badServerResponse);
    const std::vector<Case> cases = {
        {"a 200 without a body", Answer::emptyOK, 200, "", {0, 0}, 0},
        {"a 416 without a body", Answer::notSatisfiable, 416, "", {0, 0}, 0},
        // Not the file: the whole is asked for again.
        {"a 206 from before the offset", Answer::earlierRange, 200, patternBody(kSize), {0, kSize}, 0},
        {"a 206 of another version", Answer::otherVersion, 200, patternBody(kSize), {0, kSize}, 0},
        {"a 206 ending short of the file", Answer::shortRange, 200, patternBody(kSize), {0, kSize}, 0},
        {"a 206 to the request for the whole", Answer::earlierRangeAlways, 0, "", {}, badServerResponse},
        {"a 206 ending short, to the request for the whole too", Answer::shortRangeAlways, 0, "", {},
         badServerResponse},
        // Never more than the file: nothing spliced on.
        {"a 206 whose Content-Length runs past its range", Answer::longBody, 0, "", {}, badServerResponse},
        {"a chunked 206 running past its range", Answer::longChunkedBody, 0, "", {}, badServerResponse, true},
        {"a chunked 206 ending short of its range", Answer::shortChunkedBody, 0, "", {}, badServerResponse, true},
    };
    for (const auto& c : cases) {
        TestHTTPSServer server;
        auto first = std::make_shared<RecordingDownloadDelegate>();
        auto resumeData = cancelForResumeData(*session, server, kSize, first);
        ASSERT_FALSE(resumeData.empty()) << c.label;
        server.releaseGate();
        // Set after the first download has ended, so that it shapes the answers to the resumed
        // load and not the part already kept.
        server.answerRangesWith(c.answer);

        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(resumeData);
        ASSERT_NE(task, nullptr) << c.label;
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session)) << c.label;

        // No error is read as 0, so one comparison covers the finishing and the failing cases.
        EXPECT_EQ(delegate->completionError ? delegate->completionError->code() : 0, c.error) << c.label;
        if (c.error != 0) {
            EXPECT_EQ(delegate->finishCount, 0) << c.label;
            if (!c.writesBeforeFailing) {
                // find_first_of looks for either letter, so npos means that neither a resume nor a
                // write was reported.
                EXPECT_EQ(delegate->events.find_first_of("OW"), std::string::npos) << c.label << delegate->events;
            }
        } else {
            ASSERT_EQ(delegate->finishCount, 1) << c.label;
            // The cast gives null for a response that is not HTTP, which has to stop the test
            // before the status is read.
            const auto response = std::dynamic_pointer_cast<const HTTPURLResponse>(delegate->responseDuringFinish);
            ASSERT_NE(response, nullptr) << c.label;
            EXPECT_EQ(response->statusCode(), c.status) << c.label;
            EXPECT_TRUE(delegate->finishedContents == c.contents) << c.label;
            ASSERT_EQ(delegate->resumes.size(), 1u) << c.label;
            EXPECT_EQ(delegate->resumes[0], c.resumedAt) << c.label;
            // Where it goes on is told before anything is written.
            EXPECT_LT(delegate->events.find('O'), delegate->events.find('W')) << c.label << delegate->events;
        }
        // Holds for failed loads as well: the partial file goes with the failure, so the same
        // resume data has nothing left to go on from.
        EXPECT_TRUE(downloadFolderIsEmpty()) << c.label;
    }
}

// Follows who owns a partial file: first the session that kept it, then the first task made from
// its resume data. Other sessions and later tasks must get nothing and must leave the file alone.
TEST_F(URLSessionTaskEventTest, ResumeDataGoesOnOnceAndOnlyInTheSessionThatKeptItsFile) {
    constexpr std::size_t kSize = 20000;
    TestHTTPSServer server;
    auto first = std::make_shared<RecordingDownloadDelegate>();
    const auto resumeData = cancelForResumeData(*session, server, kSize, first);
    ASSERT_FALSE(resumeData.empty());

    {
        // Another session's partial files are not this one's to go on from.
        auto other = URLSession::make(trustingTestAuthority());
        // Each call leaves one more partial file of 1000 bytes that belongs to the other session,
        // with its own resume data.
        auto keep = [&] {
            auto delegate = std::make_shared<RecordingDownloadDelegate>();
            return cancelForResumeData(*other, server, kSize, delegate);
        };
        const auto unused = keep(), replaced = keep(), left = keep();
        // Refused in both directions, though both sessions trust the same authority and keep their
        // files in the same folder.
        EXPECT_EQ(other->downloadTask(resumeData), nullptr);
        EXPECT_EQ(session->downloadTask(left), nullptr);

        // A file put in the place of the kept one is neither used nor removed.
        const auto replacement = keptFileOf(replaced, downloads);
        std::filesystem::remove(replacement);
        // Same name and same length, 1000 bytes, as the kept file, so neither of these can be what
        // tells the two apart.
        std::ofstream(replacement, std::ios::binary) << std::string(1000, 'X');
        EXPECT_EQ(other->downloadTask(replaced), nullptr);
        EXPECT_TRUE(std::filesystem::exists(replacement));
        std::filesystem::remove(replacement);

        // A task that never runs lets go of its file; the session, of the
        // files no task took.
        auto never = other->downloadTask(unused);
        ASSERT_NE(never, nullptr);
        EXPECT_TRUE(std::filesystem::exists(keptFileOf(unused, downloads)));
        // Drops the test's only reference. The task had taken the file without running, so the
        // file has to go when the task does.
        never.reset();
        EXPECT_FALSE(std::filesystem::exists(keptFileOf(unused, downloads)));
        // Letting go of one task's file must not touch another that is still waiting for its
        // resume data to be used.
        EXPECT_TRUE(std::filesystem::exists(keptFileOf(left, downloads)));
        other.reset();
        EXPECT_FALSE(std::filesystem::exists(keptFileOf(left, downloads)));
    }
    server.releaseGate();

    // Two tasks from one resume data: the first made takes the file, the
    // other fails without touching it, whichever runs first.
    auto one = session->downloadTask(resumeData);
    auto two = session->downloadTask(resumeData);
    ASSERT_NE(one, nullptr);
    // The second task is made all the same: losing the file shows as an error once it runs, not as
    // a null task.
    ASSERT_NE(two, nullptr);
    auto oneDelegate = std::make_shared<RecordingDownloadDelegate>();
    auto twoDelegate = std::make_shared<RecordingDownloadDelegate>();
    one->setDelegate(oneDelegate);
    two->setDelegate(twoDelegate);
    // The second runs to its end while the first, not yet started, holds the file. If the file
    // were taken on resume and not on creation, the second would get it and the checks below would
    // fail.
    two->resume();
    ASSERT_TRUE(twoDelegate->waitForCompletion(*session));
    one->resume();
    ASSERT_TRUE(oneDelegate->waitForCompletion(*session));

    ASSERT_NE(twoDelegate->completionError, nullptr);
    EXPECT_EQ(twoDelegate->completionError->code(), static_cast<std::int64_t>(URLError::Code::cannotOpenFile));
    EXPECT_EQ(twoDelegate->events.find_first_of("OW"), std::string::npos) << twoDelegate->events;
    EXPECT_EQ(oneDelegate->completionError, nullptr);
    ASSERT_EQ(oneDelegate->resumes.size(), 1u);
    // The other task's failure left the kept bytes in place, so this one still goes on from 1000
    // and does not start over.
    EXPECT_EQ(oneDelegate->resumes[0].first, 1000);
    EXPECT_TRUE(oneDelegate->finishedContents == patternBody(kSize));
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// resumeData with its line at index (0 the header) replaced.
std::vector<std::uint8_t> editedResumeData(const std::vector<std::uint8_t>& resumeData, std::size_t index,
                                           const std::string& replacement) {
    std::istringstream lines(std::string(resumeData.begin(), resumeData.end()));
    std::string text, line;
    // Copies line by line and ends each with a newline, so the replacement is given without one.
    // An index past the last line changes nothing.
    for (std::size_t i = 0; std::getline(lines, line); ++i) text += (i == index ? replacement : line) + '\n';
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Keeps two partial files in one session and swaps single lines between their resume data. A line
// that is valid by itself is not enough: address, file, offset and validator have to belong
// together.
TEST_F(URLSessionTaskEventTest, ResumeDataGoesOnOnlyForTheDownloadItWasMadeFor) {
    TestHTTPSServer server;
    auto firstA = std::make_shared<RecordingDownloadDelegate>();
    auto firstB = std::make_shared<RecordingDownloadDelegate>();
    const auto a = cancelForResumeData(*session, server, 20000, firstA);
    const auto b = cancelForResumeData(*session, server, 30000, firstB);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    server.releaseGate();
    const auto fileB = keptFileOf(b, downloads);
    // Only the name, because that is what the line at index 2 holds; keptFileOf puts the folder in
    // front of it.
    const std::string nameB = fileB.filename().string();

    // Each edit names a file this session kept, for other resume data: no
    // task, and the file stays for its own.
    struct Case {
        std::string label;
        std::vector<std::uint8_t> data;
    };
    // Each case changes one line and leaves the rest valid. The true offset is 1000, so 1001 and
    // 999 miss it by one byte on either side.
    const std::vector<Case> cases = {
        {"A's address naming B's file", editedResumeData(a, 2, nameB)},
        {"B's file at a larger offset", editedResumeData(b, 3, "1001")},
        {"B's file at a smaller offset", editedResumeData(b, 3, "999")},
        {"B's file under another validator", editedResumeData(b, 4, "\"v2\"")},
        {"B's file for another address", editedResumeData(b, 1, server.url("/resumable/20000"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session->downloadTask(c.data), nullptr) << c.label;
        // file_size throws when the file is missing, so this checks both that the file still
        // exists and that it was not cut or extended.
        EXPECT_EQ(std::filesystem::file_size(fileB), 1000u) << c.label;
    }

    // Both go on from their own files, whole and unmixed.
    for (const auto& [data, size] : {std::pair{a, std::size_t{20000}}, std::pair{b, std::size_t{30000}}}) {
        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(data);
        ASSERT_NE(task, nullptr) << size;
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session)) << size;
        EXPECT_EQ(delegate->completionError, nullptr) << size;
        ASSERT_EQ(delegate->resumes.size(), 1u) << size;
        EXPECT_EQ(delegate->resumes[0], (std::pair<std::int64_t, std::int64_t>{1000, size}));
        EXPECT_TRUE(delegate->finishedContents == patternBody(size)) << size;
    }
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// The same kind of partial answer is judged by the request. Unasked, it would pass a piece off as
// the whole file and so fails; asked for by the caller's own Range header, it is delivered as it
// is.
TEST_F(URLSessionTaskEventTest, ARangeToADownloadThatAskedForNoneIsABadServerResponse) {
    constexpr std::size_t kSize = 20000;
    TestHTTPSServer server;
    server.answerRangesWith(TestHTTPSServer::RangeAnswer::earlierRangeAlways);
    const URL url = *URL::parse(server.url("/resumable/" + std::to_string(kSize)));
    {
        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(url);
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session));
        ASSERT_NE(delegate->completionError, nullptr);
        EXPECT_EQ(delegate->completionError->code(), static_cast<std::int64_t>(URLError::Code::badServerResponse));
        EXPECT_EQ(delegate->finishCount, 0);
        // The fault has to be found from the head of the answer, before a byte reaches the file.
        EXPECT_EQ(delegate->events.find('W'), std::string::npos) << delegate->events;
    }
    {
        // A range the caller asked for is the caller's to read.
        server.answerRangesWith(TestHTTPSServer::RangeAnswer::honest);
        URLRequest request(url);
        // Asks for the bytes from 19000 on, the last 1000 of 20000, which is why the finished file
        // is compared with the pattern's tail and not with the whole.
        request.httpHeaderFields.emplace_back("Range", "bytes=19000-");
        request.httpHeaderFields.emplace_back("If-Range", "\"v1\"");
        auto delegate = std::make_shared<RecordingDownloadDelegate>();
        auto task = session->downloadTask(std::move(request));
        task->setDelegate(delegate);
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletion(*session));
        EXPECT_EQ(delegate->completionError, nullptr);
        EXPECT_TRUE(delegate->finishedContents == patternBody(kSize).substr(19000));
    }
    EXPECT_TRUE(downloadFolderIsEmpty());
}

TEST_F(URLSessionTaskEventTest, ResumeDataIsNoneWhereTheLoadCannotGoOnAndNoPartialFileStays) {
    TestHTTPSServer server;
    // No validator: the rest could not be told from a changed file.
    auto delegate = std::make_shared<RecordingDownloadDelegate>();
    auto task = session->downloadTask(*URL::parse(server.url("/gated/200000")));
    std::promise<std::vector<std::uint8_t>> produced;
    // Captures by reference are enough here, as the test waits for the completion before these
    // locals go out of scope.
    delegate->onFirstProgress = [&] {
        task->cancelByProducingResumeData([&](std::vector<std::uint8_t> data) { produced.set_value(std::move(data)); });
    };
    task->setDelegate(delegate);
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion(*session));
    server.releaseGate();
    // The handler still runs when there is nothing to go on from, with an empty vector. Without
    // that call get would block.
    EXPECT_TRUE(produced.get_future().get().empty());

    // Never started, and already ended: none, and the handler runs once.
    auto unstarted = session->downloadTask(*URL::parse(server.url("/bytes/10")));
    auto unstartedDelegate = std::make_shared<RecordingDownloadDelegate>();
    unstarted->setDelegate(unstartedDelegate);
    int calls = 0;
    // An empty result adds 1 and any other adds 100, so a sum of 2 means two calls, both empty,
    // and cannot come about in another way.
    unstarted->cancelByProducingResumeData([&](std::vector<std::uint8_t> data) { calls += data.empty() ? 1 : 100; });
    ASSERT_TRUE(unstartedDelegate->waitForCompletion(*session));
    // The sum is read straight after this call, so for a task that has ended the handler must have
    // run before the call returns.
    unstarted->cancelByProducingResumeData([&](std::vector<std::uint8_t> data) { calls += data.empty() ? 1 : 100; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(downloadFolderIsEmpty());
}

// Hands the session text that it did not write itself and expects a null task each time. The
// refusal comes when the task is asked for, so no load has to start.
TEST_F(URLSessionTaskEventTest, ResumeDataNotNamingAPartialFileThisSessionKeptGivesNoTask) {
    const auto partial = downloads / "nvk-download-abc123.tmp";
    std::ofstream(partial, std::ios::binary) << "0123456789";
    // Writes the five lines by hand: header, address, name, offset and validator. Only name and
    // offset vary, so each case differs from a well-formed text in what its label says.
    auto resumeData = [](const std::string& name, const std::string& offset) {
        const std::string text = "nvk-resume-data 1\nhttps://127.0.0.1:1/resumable/20\n" + name + "\n" + offset +
                                 "\n\"v1\"\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    // The name has the form of a download's file, but the entry is a symbolic link to another one.
    std::filesystem::create_symlink(partial, downloads / "nvk-download-link00.tmp");
    std::ofstream(downloads / "nvk-download-twin00.tmp") << "0123456789";
    // A hard link is a regular file to the system; what sets it apart is that the same file has
    // two names, a link count of 2.
    std::filesystem::create_hard_link(downloads / "nvk-download-twin00.tmp", downloads / "nvk-download-hard00.tmp");
    std::ofstream(downloads / "other.tmp") << "0123456789";
    struct Case {
        std::string label;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> withNul = resumeData("nvk-download-abc123.tmp", "5");
    // Overwrites the hyphen in the header's "nvk-" and leaves the length and the other lines as
    // they were.
    withNul[3] = 0;
    const std::vector<Case> cases = {
        {"empty", {}},
        {"a file of this user's that this session did not keep", resumeData("nvk-download-abc123.tmp", "5")},
        {"not resume data", {'a', 'b', '\n'}},
        {"a NUL", withNul},
        {"beyond the file", resumeData("nvk-download-abc123.tmp", "11")},
        {"no offset", resumeData("nvk-download-abc123.tmp", "0")},
        {"gone", resumeData("nvk-download-gone00.tmp", "5")},
        {"a link", resumeData("nvk-download-link00.tmp", "5")},
        {"a second name", resumeData("nvk-download-hard00.tmp", "5")},
        {"another folder", resumeData("../tmp/nvk-download-abc1.tmp", "5")},
        {"not a download's name", resumeData("other.tmp", "5")},
        {"too large", std::vector<std::uint8_t>(20000, 'a')},
    };
    // The partial file holds ten bytes, so offset 5 lies inside it, while 11 is one past the
    // largest offset it could back.
    for (const auto& c : cases) EXPECT_EQ(session->downloadTask(c.data), nullptr) << c.label;
}

}  // namespace url_session_task_event_tests
}  // namespace nvk
