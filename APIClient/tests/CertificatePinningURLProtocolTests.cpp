/*
 * Runs the pinning URL protocol against a local fake server, both directly with a recording client
 * and through sessions that register its class. A load passes its messages to the client, which
 * the tests wait for on a condition variable. For the session tests a watching handler sits around
 * the pinning one and writes starts and stops to a ledger, one list per request path. Comparing
 * the ledger with the server's request count shows whether a stopped task still sent something.
 * Special request makers stop a load from within or keep the options it was given.
 */
#include "BaseAPITestSupport.h"
#include "nvk/CertificatePinningURLProtocol.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/BlockingWait.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace nvk {
namespace certificate_pinning_url_protocol_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;

// The messages a load sent, in order ("response 200", "data <n>", "failed
// <domain> <code>", "finished").
class RecordingClient final : public URLProtocolClient {
public:
    // A response that is not HTTP is noted with status 0. The suffix appears for any policy but
    // allowed, so a plain "response 200" in an expectation checks the cache policy as well.
    void didReceiveResponse(URLProtocol&, std::shared_ptr<const URLResponse> response, URLCacheStoragePolicy policy) override {
        const auto* http = response->asHTTP();
        record("response " + std::to_string(http ? http->statusCode() : 0) +
               (policy == URLCacheStoragePolicy::allowed ? "" : " uncached"));
    }
    // Only the size is kept. An expected single "data 3000" thus also says that the body came in
    // one piece.
    void didLoadData(URLProtocol&, std::vector<std::uint8_t> data) override { record("data " + std::to_string(data.size())); }
    void didFailWithError(URLProtocol&, ErrorPtr error) override { record("failed " + describe(error)); }
    void didFinishLoading(URLProtocol&) override { record("finished"); }

    // Failed loads must end with "finished" too. There is no timeout, so a load that leaves it out
    // hangs the test instead of failing it.
    std::vector<std::string> waitUntilFinished() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return !messages_.empty() && messages_.back() == "finished"; });
        return messages_;
    }
    // Does not wait, so it can show that nothing has been sent so far.
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void record(std::string message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        // Wakes the waiter for each message; its predicate sends it back to sleep until the last
        // one is "finished".
        finished_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::string> messages_;
};

// The session trusts the test authority whatever the pin is, so a wrong pin is refused by the
// pinning check and not by ordinary trust evaluation.
std::shared_ptr<RequestMakerType> makerPinning(const std::string& pin) {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    return std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production));
}

TEST(CertificatePinningURLProtocolTests, takesOverEveryRequestUnchanged) {
    const auto protocolClass = CertificatePinningURLProtocol::protocolClass();
    // The data and file addresses show that the class does not choose by scheme; it takes requests
    // that have no certificate to check as well.
    for (const char* address : {"https://h.example/a?b=1", "http://h.example/", "data:,hello", "file:///etc/hostname"}) {
        SCOPED_TRACE(address);
        URLRequest request(*URL::parse(address));
        // Not the default method, so a canonical request rebuilt from the URL alone would be
        // noticed.
        request.httpMethod = "PATCH";
        EXPECT_TRUE(protocolClass->canInit(request));
        const auto canonical = protocolClass->canonicalRequest(request);
        EXPECT_EQ(canonical.url, request.url);
        EXPECT_EQ(canonical.httpMethod, "PATCH");
    }
}

TEST(CertificatePinningURLProtocolTests, aLoadReportsItsAnswerOrFailureThenItsEnd) {
    setUpProcess();
    FakeAPIServer server;
    const auto caPin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("ca")).at(0));
    // The real key hash of another authority: well formed, but matching nothing in the server's
    // chain.
    const auto otherPin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("other-ca")).at(0));
    struct Case {
        const char* name;
        std::string path;
        std::string pin;
        std::vector<std::string> messages;
    };
    const std::string pinningFailed = "failed APIClient.BaseAPI.InternalRequestError 1";
    // An HTTP error status is still an answer, so 503 comes with its response and body. Only the
    // refused pin is a failure, and it sends no response message before it.
    const Case cases[] = {
        {"answer", "/bytes/3000", caPin, {"response 200", "data 3000", "finished"}},
        {"error status", "/status/503", caPin, {"response 503", "data 6", "finished"}},
        {"wrong pin", "/bytes/10", otherPin, {pinningFailed, "finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The protocol base takes its client as a weak pointer, so this local owner has to live
        // until the load has finished.
        auto client = std::make_shared<RecordingClient>();
        auto protocol = std::make_shared<CertificatePinningURLProtocol>(URLRequest(*URL::parse(server.url(c.path))),
                                                                        client, makerPinning(c.pin));
        protocol->startLoading();
        EXPECT_EQ(client->waitUntilFinished(), c.messages);
    }
}

TEST(CertificatePinningURLProtocolTests, stoppingCancelsTheLoadAndBeforeStartDoesNothing) {
    setUpProcess();
    FakeAPIServer server;
    // The delay keeps the answer away long enough for the stop, which follows the start at once,
    // to find the load unfinished.
    server.script("/scripted/slow", {ScriptedResponse{.delay = std::chrono::milliseconds(1500)}});
    auto client = std::make_shared<RecordingClient>();
    auto protocol = std::make_shared<CertificatePinningURLProtocol>(URLRequest(*URL::parse(server.url("/scripted/slow"))),
                                                                    client, testRequestMaker());
    // With no load to cancel, the client must hear nothing at all, not even "finished".
    protocol->stopLoading();
    EXPECT_TRUE(client->messages().empty());
    protocol->startLoading();
    protocol->stopLoading();
    const auto messages = client->waitUntilFinished();
    ASSERT_EQ(messages.size(), 2u);
    // Depending on how far the load has come, the cancel surfaces as the session's URL error or as
    // the task's own cancellation. Both are correct, so either is accepted.
    EXPECT_TRUE(messages[0] == "failed NSURLErrorDomain -999" || messages[0] == "failed Swift.CancellationError 1")
        << messages[0];
}

// A maker whose load stops the protocol as soon as it begins (as a client
// cancelling at once would), then waits to be cancelled.
class SelfStoppingMaker final : public RequestMakerType {
public:
    // Weak because the protocol is given this maker, and a strong pointer back could keep both
    // alive for good.
    std::weak_ptr<URLProtocol> protocol;

    std::shared_ptr<URLSession> session() const override { return nullptr; }
    Async<URLSession::DataResult> data(URLRequest, URLSession::DataOptions, std::shared_ptr<URLSessionTaskDelegate>) override {
        // Stops from inside the load, before its first suspension, which is the earliest moment a
        // stop can come from the load itself.
        if (auto stopping = protocol.lock()) stopping->stopLoading();
        // Long enough that only a cancel can end it in time. Were the stop lost, the load would
        // return an empty result after a minute and the recorded messages would differ.
        co_await sleep(Duration::seconds(60));
        co_return URLSession::DataResult{};
    }
    Async<URLSession::DataResult> upload(URLRequest, std::vector<std::uint8_t>, std::shared_ptr<URLSessionTaskDelegate>) override {
        co_return URLSession::DataResult{};
    }
    Async<URLSession::DataResult> upload(URLRequest, URL, std::shared_ptr<URLSessionTaskDelegate>) override {
        co_return URLSession::DataResult{};
    }
    // This and the other two throwing methods are not coroutines, so the exception leaves at the
    // call and not at the await.
    Async<ByteStream> bytes(URLRequest, std::shared_ptr<URLSessionTaskDelegate>) override { throw CancellationError(); }
    Async<ChunkStream> chunks(URLRequest) override { throw CancellationError(); }
    Async<URLSession::DownloadResult> download(URLRequest, std::shared_ptr<URLSessionTaskDelegate>) override {
        throw CancellationError();
    }
};

// The load may run before startLoading has kept its task: a stop then must
// still cancel it.
TEST(CertificatePinningURLProtocolTests, aStopThatComesWhileTheLoadStartsCancelsIt) {
    // Whether the load runs before startLoading has returned depends on scheduling, so several
    // attempts give both orders a chance.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto maker = std::make_shared<SelfStoppingMaker>();
        auto client = std::make_shared<RecordingClient>();
        auto protocol = std::make_shared<CertificatePinningURLProtocol>(URLRequest(*URL::parse("https://h.example/")),
                                                                        client, maker);
        // Set after construction, since the protocol needs the maker first, and before the start,
        // since the load reads it at once.
        maker->protocol = protocol;
        protocol->startLoading();
        EXPECT_EQ(client->waitUntilFinished(), (std::vector<std::string>{"failed Swift.CancellationError 1", "finished"}));
    }
}

TEST(CertificatePinningURLProtocolTests, aSessionThatRegistersTheClassLoadsThroughThePinnedMaker) {
    setUpProcess();
    FakeAPIServer server;
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    GlobalURLSession provider(configuration);
    // Taken before the classes are registered, so this session goes on loading without them.
    const auto first = provider.session();
    const auto otherPin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("other-ca")).at(0));
    const auto refusing = CertificatePinningURLProtocol::protocolClass(makerPinning(otherPin));
    const auto accepting = CertificatePinningURLProtocol::protocolClass(testRequestMaker());
    // The order of registration is the order in which the classes are asked, so the refusing one
    // has to go first for the check below to mean anything.
    provider.registerURLProtocol(refusing);
    provider.registerURLProtocol(accepting);
    EXPECT_EQ(provider.registeredURLProtocols(), (std::vector<std::shared_ptr<const URLProtocolClass>>{refusing, accepting}));
    // Registering gives the provider a new session with the new configuration; the one handed out
    // earlier is left as it was.
    ASSERT_NE(provider.session(), first);
    EXPECT_EQ(provider.session()->configuration().protocolClasses,
              (std::vector<std::shared_ptr<const URLProtocolClass>>{refusing, accepting}));

    // The first class takes every request: the load is refused by its pins,
    // though the session itself trusts the server.
    const URLRequest request(*URL::parse(server.url("/bytes/4")));
    try {
        blockingWait(provider.session()->data(request));
        // Reached only when the load succeeds, which would mean that the refusing class was passed
        // over.
        ADD_FAILURE() << "the load did not go through the handler";
    } catch (const Error& error) {
        EXPECT_EQ(describe(error.clone()), "APIClient.BaseAPI.InternalRequestError 1");
    }
    // The same request succeeds on the earlier session, so the refusal above came from the
    // handler's pins and not from the server or its certificate.
    EXPECT_EQ(blockingWait(first->data(request)).data.size(), 4u);
}

// What a session's handlers did, per request path ("start", "stop" in
// order), around the pinning handler they pass each call on to.
class Ledger {
public:
    // Handlers may run on other threads than the test, so both the writes and the reads take the
    // lock.
    void record(const std::string& path, const char* event) {
        std::lock_guard lock(mutex_);
        events_[path].push_back(event);
    }
    std::vector<std::string> events(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Looking up an unknown path adds an empty list, so a request whose handler never started
        // reads as no events.
        return events_[path];
    }
    // Adds up the starts over all paths, as an upper bound for the number of requests the server
    // may have seen.
    int starts() {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& [path, events] : events_) count += static_cast<int>(std::count(events.begin(), events.end(), "start"));
        return count;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> events_;
};

// Wraps the pinning handler and owns it. The inner handler is given the same client and reports to
// it directly, so this class sees starts and stops but not the messages.
class WatchedProtocol final : public URLProtocol {
public:
    WatchedProtocol(URLRequest request, std::weak_ptr<URLProtocolClient> client, std::shared_ptr<URLProtocol> inner,
                    std::shared_ptr<Ledger> ledger)
        : URLProtocol(std::move(request), std::move(client)), inner_(std::move(inner)), ledger_(std::move(ledger)) {}
    void startLoading() override {
        // Written before the inner start, so the ledger already has the entry when a request can
        // first reach the server. The other order could let the server's count run ahead of the
        // starts.
        ledger_->record(request().url.path(), "start");
        inner_->startLoading();
    }
    void stopLoading() override {
        ledger_->record(request().url.path(), "stop");
        inner_->stopLoading();
    }

private:
    const std::shared_ptr<URLProtocol> inner_;
    const std::shared_ptr<Ledger> ledger_;
};

// A session whose every data task goes through the pinning handler over
// maker, watched; beforeMake runs as each handler is made (as resume()
// starts the load).
std::shared_ptr<URLSession> watchedPinnedSession(std::shared_ptr<RequestMakerType> maker, std::shared_ptr<Ledger> ledger,
                                                 std::function<void()> beforeMake = {}) {
    const auto pinning = CertificatePinningURLProtocol::protocolClass(std::move(maker));
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    // Accepts all requests and leaves them as they are, so each data task of the session passes
    // through the watcher before it reaches the pinning handler.
    configuration.protocolClasses.push_back(std::make_shared<const URLProtocolClass>(URLProtocolClass{
        .name = "watched",
        .canInit = [](const URLRequest&) { return true; },
        .canonicalRequest = [](const URLRequest& request) { return request; },
        .make = [pinning, ledger, beforeMake](URLRequest request,
                                              std::weak_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            // Runs before the handler exists, so a cancel made here comes before any start.
            if (beforeMake) beforeMake();
            // Passes copies to the inner handler; the next statement moves the originals away, so
            // the two cannot change places.
            auto inner = pinning->make(request, client);
            return std::make_shared<WatchedProtocol>(std::move(request), std::move(client), std::move(inner), ledger);
        },
    }));
    return URLSession::make(configuration);
}

class CompletionDelegate final : public URLSessionDataDelegate {
public:
    // No error is stored as 0, which keeps a clean completion apart from one that has not come
    // yet.
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
        std::lock_guard lock(mutex_);
        code_ = error ? error->code() : 0;
        changed_.notify_all();
    }
    int waitForCompletion() {
        std::unique_lock lock(mutex_);
        // The code is kept, so waiting also works when the completion came before this call.
        changed_.wait(lock, [&] { return code_.has_value(); });
        return *code_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> code_;
};

// Gives 0 when the load returns without throwing. Exceptions outside the Error family are not
// caught and fail the test.
int loadErrorCode(const std::function<void()>& load) {
    try {
        load();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

// A task cancelled while resume() starts its load, or whose deadline has
// passed by then, ends so without its handler starting: nothing reaches
// the server. A load after them is the first request the server sees.
TEST(CertificatePinningURLProtocolTests, aTaskStoppedBeforeItsHandlerStartsSendsNothing) {
    setUpProcess();
    FakeAPIServer server;
    auto ledger = std::make_shared<Ledger>();
    // The hook runs wherever the session makes its handler, so the task is handed over under a
    // lock.
    std::mutex mutex;
    std::shared_ptr<URLSessionTask> cancelAtStart;
    auto session = watchedPinnedSession(testRequestMaker(), ledger, [&] {
        std::shared_ptr<URLSessionTask> task;
        {
            std::lock_guard lock(mutex);
            // Taking the task out empties the slot, so the hook cancels one load and leaves the
            // later ones alone. The lock is released before the cancel, which may run other code.
            task = std::exchange(cancelAtStart, nullptr);
        }
        if (task) task->cancel();
    });
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        URLRequest request(*URL::parse(server.url(std::string("/cancelled/") + method)));
        request.httpMethod = method;
        auto task = session->dataTask(request);
        auto delegate = std::make_shared<CompletionDelegate>();
        task->setDelegate(delegate);
        {
            std::lock_guard lock(mutex);
            // Has to be set before resume, because that is what makes the handler and runs the
            // hook.
            cancelAtStart = task;
        }
        task->resume();
        EXPECT_EQ(delegate->waitForCompletion(), static_cast<int>(URLError::Code::cancelled));
        // No "stop" is expected either: a handler that never started is not told to stop.
        EXPECT_TRUE(ledger->events(request.url.path()).empty());
    }
    URLSession::DataOptions passed;
    // A deadline of zero has already passed when the load begins, so the task must time out
    // without starting its handler.
    passed.deadline = std::chrono::milliseconds(0);
    for (int attempt = 0; attempt < 10; ++attempt) {
        EXPECT_EQ(loadErrorCode([&] { blockingWait(session->data(URLRequest(*URL::parse(server.url("/late"))), passed)); }),
                  static_cast<int>(URLError::Code::timedOut));
    }
    EXPECT_TRUE(ledger->events("/late").empty());
    // The slot is empty and no deadline is set, so this load goes through and shows that the
    // session still works.
    EXPECT_EQ(blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/4"))))).data.size(), 4u);
    // The 2 cancelled and 10 late loads before it must have sent nothing, so the count is 1 and
    // not up to 13.
    EXPECT_EQ(server.requestCount(), 1);
}

// A cancel from another thread racing resume(): every task ends
// cancelled, a handler that started hears the stop, and the server sees no
// request but from a handler that started.
TEST(CertificatePinningURLProtocolTests, aCancelRacingResumeStopsEveryStartedLoad) {
    setUpProcess();
    FakeAPIServer server;
    auto ledger = std::make_shared<Ledger>();
    auto session = watchedPinnedSession(testRequestMaker(), ledger);
    // Kept beyond the loop, because a task may complete after its own round has ended.
    std::vector<std::shared_ptr<CompletionDelegate>> delegates;
    for (int attempt = 0; attempt < 300; ++attempt) {
        // A path of its own for each attempt keeps the ledger's lists apart.
        const std::string path = "/race/" + std::to_string(attempt);
        auto task = session->dataTask(URLRequest(*URL::parse(server.url(path))));
        delegates.push_back(std::make_shared<CompletionDelegate>());
        task->setDelegate(delegates.back());
        std::atomic<int> ready{0};
        // A small barrier: each side adds one and spins until the count is 2, so the cancel and
        // the resume begin as close together as the scheduler allows.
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
        // The thread refers to locals of this round, so it must end before they go out of scope.
        canceller.join();
    }
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string path = "/race/" + std::to_string(attempt);
        SCOPED_TRACE(path);
        EXPECT_EQ(delegates[attempt]->waitForCompletion(), static_cast<int>(URLError::Code::cancelled));
        const auto events = ledger->events(path);
        // Two outcomes are right. A cancel that wins leaves no events, and one that loses gives a
        // start followed by one stop. A start alone would be a load left running.
        EXPECT_TRUE(events.empty() || events == (std::vector<std::string>{"start", "stop"})) << ::testing::PrintToString(events);
    }
    // Fewer requests than starts are fine, as a stop can come before the request is sent. More
    // would mean a request without a started handler.
    EXPECT_LE(server.requestCount(), ledger->starts());
}

// Passes each load on to the maker it wraps and keeps the options it was
// given.
class OptionsRecordingMaker final : public RequestMakerType {
public:
    explicit OptionsRecordingMaker(std::shared_ptr<RequestMakerType> inner) : inner_(std::move(inner)) {}
    // Empty until the first data load, then the options of the latest one.
    std::optional<URLSession::DataOptions> lastOptions() {
        std::lock_guard lock(mutex_);
        return last_;
    }

    std::shared_ptr<URLSession> session() const override { return inner_->session(); }
    // Not a coroutine: the options are noted as soon as it is called, and the inner maker's result
    // is handed back as it is. The lock covers only the note, not the load.
    Async<URLSession::DataResult> data(URLRequest request, URLSession::DataOptions options,
                                       std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        {
            std::lock_guard lock(mutex_);
            last_ = options;
        }
        return inner_->data(std::move(request), options, std::move(delegate));
    }
    // Uploads, streams and downloads carry no such options and are passed on without a record.
    Async<URLSession::DataResult> upload(URLRequest request, std::vector<std::uint8_t> body,
                                         std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->upload(std::move(request), std::move(body), std::move(delegate));
    }
    Async<URLSession::DataResult> upload(URLRequest request, URL file, std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->upload(std::move(request), std::move(file), std::move(delegate));
    }
    Async<ByteStream> bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->bytes(std::move(request), std::move(delegate));
    }
    Async<ChunkStream> chunks(URLRequest request) override { return inner_->chunks(std::move(request)); }
    Async<URLSession::DownloadResult> download(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->download(std::move(request), std::move(delegate));
    }

private:
    const std::shared_ptr<RequestMakerType> inner_;
    std::mutex mutex_;
    std::optional<URLSession::DataOptions> last_;
};

// The handler's own load keeps and waits no more than the caller's would.
TEST(CertificatePinningURLProtocolTests, theInnerLoadRunsWithTheOuterLoadsOptions) {
    setUpProcess();
    FakeAPIServer server;
    auto maker = std::make_shared<OptionsRecordingMaker>(testRequestMaker());
    auto session = watchedPinnedSession(maker, std::make_shared<Ledger>());
    const URLRequest request(*URL::parse(server.url("/bytes/4096")));

    URLSession::DataOptions dropped;
    dropped.discardBody = true;
    dropped.deadline = std::chrono::seconds(90);
    const auto result = blockingWait(session->data(request, dropped));
    EXPECT_TRUE(result.data.empty());
    ASSERT_TRUE(maker->lastOptions());
    EXPECT_TRUE(maker->lastOptions()->discardBody);
    // The deadline arrives unchanged, as 90000 milliseconds, and is not shortened by time already
    // spent in the outer load.
    EXPECT_EQ(maker->lastOptions()->deadline, std::optional<std::chrono::milliseconds>(std::chrono::seconds(90)));

    URLSession::DataOptions small;
    // The body has 4096 bytes, so a limit of 100 must make the load fail. Which error it gives is
    // left open here.
    small.maxBodyBytes = 100;
    EXPECT_NE(loadErrorCode([&] { blockingWait(session->data(request, small)); }), 0);
    EXPECT_EQ(maker->lastOptions()->maxBodyBytes, 100u);
    // Shows that the options belong to each load: nothing is left over from the one before, which
    // dropped its body and had a deadline.
    EXPECT_FALSE(maker->lastOptions()->discardBody);
    EXPECT_FALSE(maker->lastOptions()->deadline);

    // A delegate-driven task sets no bounds: the handler's defaults.
    auto task = session->dataTask(request);
    auto delegate = std::make_shared<CompletionDelegate>();
    task->setDelegate(delegate);
    task->resume();
    // Completing with 0 means that the 4096 bytes fitted within the default limit checked next.
    EXPECT_EQ(delegate->waitForCompletion(), 0);
    EXPECT_EQ(maker->lastOptions()->maxBodyBytes, URLSession::DataOptions::defaultMaxBodyBytes);
}

}  // namespace certificate_pinning_url_protocol_tests
}  // namespace nvk
