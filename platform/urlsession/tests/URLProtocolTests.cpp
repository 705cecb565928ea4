/*
 * Drives data tasks through a URLProtocol handler that answers from memory, and checks both how
 * each task ends and what its handler was told. The session built here offers each request to the
 * canned class, which takes those for one host; the handler then reports to its client and notes
 * its starts and stops in a Ledger shared with the test. Awaited loads show their outcome through
 * errorCodeOf() or a coroutine, tasks started with resume() through a CompletionDelegate. Requests
 * that are never answered leave cancels, failures and deadlines as the only ways to end, which
 * makes the expected outcome exact.
 */
#include "nvk/BlockingWait.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include "TaskAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace url_protocol_tests {

// What the handlers of one session did, per request path: "start" and
// "stop" in the order they came. A test's own, so nothing carries over
// from an earlier test or repeat.
class Ledger {
public:
    void record(const std::string& path, const char* event) {
        std::lock_guard lock(mutex_);
        events_[path].push_back(event);
        changed_.notify_all();
    }
    // Returns a copy, so the caller can compare it without the lock. A path never recorded gives
    // an empty list, because operator[] creates the entry.
    std::vector<std::string> events(const std::string& path) {
        std::lock_guard lock(mutex_);
        return events_[path];
    }
    // Waits until count loads of path have started.
    void waitForStarts(const std::string& path, std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate counts the recorded events, so a start that came before this call is seen
        // too and the wait returns at once.
        changed_.wait(lock, [&] { return static_cast<std::size_t>(std::count(events_[path].begin(), events_[path].end(), "start")) >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<std::string>> events_;
};

// Answers requests for "canned.example" from memory: "/ok" with a body in
// two pieces, "/fail" with an error, any other path never (until stopped).
class CannedProtocol final : public URLProtocol {
public:
    CannedProtocol(URLRequest request, std::weak_ptr<URLProtocolClient> client, std::shared_ptr<Ledger> ledger)
        : URLProtocol(std::move(request), std::move(client)), ledger_(std::move(ledger)) {}

    void startLoading() override {
        auto client = this->client();
        const std::string path = request().url.path();
        // Recorded before anything else, so that a path which is never answered still wakes
        // waitForStarts(), and a missing client does not hide the start.
        ledger_->record(path, "start");
        // Returning without a call to the client leaves the load open until something else ends
        // it.
        if (!client || (path != "/fail" && path != "/ok")) return;
        if (path == "/fail") {
            client->didFailWithError(*this, std::make_shared<URLError>(URLError::Code::resourceUnavailable));
            return;
        }
        // The response goes first, then the data, then the finish. Status 201 instead of the usual
        // 200 shows that the answer came from this handler.
        client->didReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url, 201, HTTPURLResponse::HeaderFields{}),
                                   URLCacheStoragePolicy::allowed);
        // Two pieces, so the test sees that the session joins them in order: "ab" and "c" give
        // "abc".
        client->didLoadData(*this, {'a', 'b'});
        client->didLoadData(*this, {'c'});
        client->didFinishLoading(*this);
    }
    void stopLoading() override { ledger_->record(request().url.path(), "stop"); }

private:
    const std::shared_ptr<Ledger> ledger_;
};

std::shared_ptr<URLSession> sessionWithCannedProtocol(const std::shared_ptr<Ledger>& ledger) {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // Only the host decides: "/ok" on another host is not taken and goes to the network. The make
    // closure holds the ledger too, so handlers can record for as long as the class exists.
    configuration.protocolClasses.push_back(std::make_shared<const URLProtocolClass>(URLProtocolClass{
        .name = "canned",
        .canInit = [](const URLRequest& request) { return request.url.host() == "canned.example"; },
        .canonicalRequest = [](const URLRequest& request) { return request; },
        .make = [ledger](URLRequest request, std::weak_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            return std::make_shared<CannedProtocol>(std::move(request), std::move(client), ledger);
        },
    }));
    return URLSession::make(configuration);
}

// Hears a delegate-driven task's completion.
class CompletionDelegate final : public URLSessionDataDelegate {
public:
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
        std::lock_guard lock(mutex_);
        // Success is stored as 0, which keeps it apart from the empty optional that means the task
        // has not ended.
        code_ = error ? error->code() : 0;
        changed_.notify_all();
    }
    int waitForCompletion() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return code_.has_value(); });
        return *code_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> code_;
};

// Returns 0 when load succeeds, and the code when it throws an Error; any other exception passes
// through and fails the test.
int errorCodeOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

TEST(URLProtocolTests, aDataTaskThatAClassTakesIsLoadedByItAndOthersByTheNetwork) {
    auto session = sessionWithCannedProtocol(std::make_shared<Ledger>());
    auto [data, response] = blockingWait(session->data(URLRequest(*URL::parse("https://canned.example/ok"))));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    ASSERT_NE(response->asHTTP(), nullptr);
    EXPECT_EQ(response->asHTTP()->statusCode(), 201);

    EXPECT_EQ(errorCodeOf([&] { blockingWait(session->data(URLRequest(*URL::parse("https://canned.example/fail")))); }),
              static_cast<int>(URLError::Code::resourceUnavailable));
    // Not taken: the network refuses it (nothing listens on port 1).
    EXPECT_EQ(errorCodeOf([&] { blockingWait(session->data(URLRequest(*URL::parse("http://127.0.0.1:1/ok")))); }),
              static_cast<int>(URLError::Code::cannotConnectToHost));
}

TEST(URLProtocolTests, cancellingAProtocolLoadStopsTheHandlerAndEndsTheTask) {
    auto ledger = std::make_shared<Ledger>();
    auto session = sessionWithCannedProtocol(ledger);
    Task<int> load([session]() -> Async<int> {
        try {
            co_await session->data(URLRequest(*URL::parse("https://canned.example/hang")));
        } catch (const Error& error) {
            co_return error.code();
        }
        co_return 0;
    });
    // Without this wait the cancel could come before the handler starts, and the ledger would not
    // show the start and stop expected below.
    ledger->waitForStarts("/hang", 1);
    load.cancel();
    EXPECT_EQ(blockingWait(load.value()), static_cast<int>(URLError::Code::cancelled));
    EXPECT_EQ(ledger->events("/hang"), (std::vector<std::string>{"start", "stop"}));
}

// A cancel from another thread racing resume(): the task ends cancelled, and
// its handler either never starts or hears the stop after its start.
TEST(URLProtocolTests, aCancelRacingResumeNeverLeavesAStartedHandlerRunning) {
    auto ledger = std::make_shared<Ledger>();
    auto session = sessionWithCannedProtocol(ledger);
    // One attempt tries only one interleaving, so the race is run many times. Each attempt has its
    // own path, which keeps its events apart in the shared ledger.
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string path = "/race/" + std::to_string(attempt);
        SCOPED_TRACE(path);
        auto task = session->dataTask(URLRequest(*URL::parse("https://canned.example" + path)));
        auto delegate = std::make_shared<CompletionDelegate>();
        // Set before resume() and before the other thread exists, so the completion cannot come
        // before there is a delegate to hear it.
        task->setDelegate(delegate);
        std::atomic<int> ready{0};
        // A spinning barrier: each thread adds one and yields until the count is 2, so cancel()
        // and resume() are called as close together as possible.
        auto together = [&] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
        };
        std::thread canceller([&] {
            together();
            task->cancel();
        });
        together();
        task->resume();
        // The thread uses task and together by reference, so it must end before they go out of
        // scope; destroying a thread not yet joined would also terminate the process.
        canceller.join();
        EXPECT_EQ(delegate->waitForCompletion(), static_cast<int>(URLError::Code::cancelled));
        const auto events = ledger->events(path);
        // No events means the cancel won before the start. A lone "start" would be a handler left
        // running, and fails.
        EXPECT_TRUE(events.empty() || events == (std::vector<std::string>{"start", "stop"})) << ::testing::PrintToString(events);
    }
}

// A load whose whole-request deadline has passed when its handler would
// start fails as timed out without the handler ever starting.
TEST(URLProtocolTests, aDeadlinePassedBeforeTheStartFailsTheLoadWithoutStartingTheHandler) {
    auto ledger = std::make_shared<Ledger>();
    auto session = sessionWithCannedProtocol(ledger);
    URLSession::DataOptions options;
    // A deadline of zero has already passed whenever the handler would be started.
    options.deadline = std::chrono::milliseconds(0);
    for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_EQ(errorCodeOf([&] { blockingWait(session->data(URLRequest(*URL::parse("https://canned.example/late")), options)); }),
                  static_cast<int>(URLError::Code::timedOut));
    }
    // All the attempts share this path and ledger, so a single start in any of them fails the
    // check.
    EXPECT_TRUE(ledger->events("/late").empty());
}

// A cancel and an internal failure that race end the task with one reason:
// the first.
TEST(URLProtocolTests, theFirstOfACancelAndAFailureDecidesTheOutcome) {
    auto ledger = std::make_shared<Ledger>();
    auto session = sessionWithCannedProtocol(ledger);
    const auto timedOut = std::make_shared<URLError>(URLError::Code::timedOut);
    const auto tooLarge = std::make_shared<URLError>(URLError::Code::dataLengthExceedsMaximum);
    struct Case {
        const char* name;
        std::vector<ErrorPtr> stops;  // null: cancel()
        URLError::Code expected;
    };
    // The first two cases hold the same pair of stops in opposite order, so an outcome that
    // favoured one kind of stop over the other would fail one of them.
    const Case cases[] = {
        {"cancel, then failure", {nullptr, timedOut}, URLError::Code::cancelled},
        {"failure, then cancel", {timedOut, nullptr}, URLError::Code::timedOut},
        {"two failures", {tooLarge, timedOut}, URLError::Code::dataLengthExceedsMaximum},
    };
    int index = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Paths such as "/hang/0" are neither "/ok" nor "/fail", so the handler never ends the
        // load itself and only the stops below can.
        const std::string path = "/hang/" + std::to_string(index++);
        auto task = session->dataTask(URLRequest(*URL::parse("https://canned.example" + path)));
        auto delegate = std::make_shared<CompletionDelegate>();
        task->setDelegate(delegate);
        task->resume();
        for (const auto& stop : testCase.stops) {
            if (stop) {
                // Puts the failure into the task directly, so the order of the stops is the order
                // of the list and does not depend on timing.
                detail::TaskAccess::fail(task, stop);
            } else {
                task->cancel();
            }
        }
        EXPECT_EQ(delegate->waitForCompletion(), static_cast<int>(testCase.expected));
        // The second stop must not reach the handler as another "stop". Unlike in the race above,
        // an empty list fails, because resume() has returned before the first stop is made.
        EXPECT_EQ(ledger->events(path), (std::vector<std::string>{"start", "stop"}));
    }
}

}  // namespace url_protocol_tests
}  // namespace nvk
