/*
 * Runs real transfers against a fake TLS server to check certificate pinning, the counter reported
 * for a transfer, the reading of long bodies and the rebuilding of the shared session.
 * testSession() makes the server's authority trusted and makerPinning() adds the accepted key
 * hashes, so a refusal can be put down to the pins. Pinning failures, the metrics switch and the
 * state observers are process-wide, so tests set them before use and put the switch and observers
 * back. The metrics recorder is shared too, and counters are therefore compared with a number
 * taken beforehand.
 */
#include "BaseAPITestSupport.h"
#include "FakeAPIServer.h"
#include "RecordingSink.h"
#include "RecordingStatscService.h"
#include "TransferReportingTestSupport.h"
#include "nvk/BaseAPI.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/MainExecutor.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sink.h"
#include "nvk/Statsc.h"
#include "nvk/TransferReporting.h"
#include "nvk/URLCache.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nvk {
namespace request_maker_tests {

using test::FakeAPIServer;

// The pin is the key hash of the first certificate in the file. at(0) throws if the file holds
// none, so a missing certificate can't pass as an empty pin.
std::string pinOf(const std::string& certificate) {
    return *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile(certificate)).at(0));
}

// A shared session that trusts the build's test authority.
std::shared_ptr<GlobalURLSession> testSession() {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    // Without the test authority the chain would already fail ordinary trust, and the pins would
    // never be what decides.
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    return std::make_shared<GlobalURLSession>(configuration);
}

RequestMaker makerPinning(std::set<std::string> pins) {
    return RequestMaker(testSession(),
                        std::make_shared<const CertificatePinning>(std::move(pins), BackendEnvironment::production));
}

URLRequest requestFor(const FakeAPIServer& server, const std::string& path) {
    return URLRequest(*URL::parse(server.url(path)));
}

// Returns null when the transfer succeeds. The error is cloned because the caught reference is
// gone once the handler ends; an exception that isn't an Error passes through to the test.
ErrorPtr failureOf(RequestMaker& maker, URLRequest request) {
    try {
        blockingWait(maker.data(std::move(request), nullptr));
    } catch (const Error& error) {
        return error.clone();
    }
    return nullptr;
}

struct Metrics {
    // Points at the recorder of the whole process and doesn't own it, so it may already hold calls
    // from earlier tests.
    test_support::RecordingStatscService* service;
};

// Logs and metrics of this process go to the shared recorders.
Metrics metrics() {
    base_api_test_support::processJournal();
    return {&base_api_test_support::processMetrics()};
}

TEST(RequestMakerTests, aPinAtTheRootTheIntermediateOrTheLeafIsAccepted) {
    FakeAPIServer server("leaf-p256");
    for (const char* pinned : {"ca", "intermediate", "leaf-p256"}) {
        SCOPED_TRACE(pinned);
        // One pin at a time, each from a different level of the same chain: a single match
        // anywhere in the verified chain has to be enough.
        auto maker = makerPinning({pinOf(pinned)});
        auto [data, response] = blockingWait(maker.data(requestFor(server, "/bytes/10"), nullptr));
        EXPECT_EQ(std::string(data.begin(), data.end()), "abcdefghij");
        EXPECT_EQ(response->asHTTP()->statusCode(), 200);
    }
}

TEST(RequestMakerTests, aRefusedPinFailsTheTransferAndPublishesTheRootOnce) {
    // Clears what an earlier test may have left, since a repeated failure with the same root is
    // not published again and this test would then see nothing.
    BaseAPI::setCertificatePinningFailure(std::nullopt);
    std::vector<std::optional<std::string>> published;
    auto subscription = sink(BaseAPI::certificatePinningFailurePublisher(),
                             [&](const CertificatePinning::CertificateName& name) { published.push_back(name.summary()); });

    FakeAPIServer server("leaf-p256");
    auto maker = makerPinning({pinOf("other-ca")});
    // The second attempt fails in the same way but must add nothing to published, which is why one
    // entry is expected after two refusals.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = failureOf(maker, requestFor(server, "/bytes/10"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(BaseAPI::isInternalRequestError(*error, BaseAPI::InternalRequestErrorCase::certificatePinningFailed));
        EXPECT_EQ(error->description(), "The server certificate could not be verified");
        // Drains the main executor after each attempt, so that a second publication, if there were
        // one, would have arrived before the list is compared.
        MainExecutor::shared().runUntilIdle();
    }
    EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"nvk test authority (test only)"}));
    // The refusal comes before any HTTP request is sent, so neither path nor headers reach a
    // server with the wrong key.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(RequestMakerTests, onlyTheVerifiedChainCountsAndTheHostIsChecked) {
    struct Case {
        const char* certificate;
        std::string pin;
        bool pinningFailure;
    };
    // The appended authority carries the pin but is no part of the verified
    // chain; the wrong-name server is pinned but fails its host check.
    for (const Case& c : {Case{"appended", pinOf("other-ca"), true}, Case{"wrong-name", pinOf("ca"), false}}) {
        SCOPED_TRACE(c.certificate);
        FakeAPIServer server(c.certificate);
        auto maker = makerPinning({c.pin});
        const auto error = failureOf(maker, requestFor(server, "/bytes/10"));
        ASSERT_TRUE(error);
        // Both servers are refused, so failing is not enough to tell the cases apart; the kind of
        // error shows which check refused them.
        EXPECT_EQ(BaseAPI::isInternalRequestError(*error, BaseAPI::InternalRequestErrorCase::certificatePinningFailed),
                  c.pinningFailure);
        if (!c.pinningFailure) {
            // A wrong host name is an ordinary trust failure. Its pin matches, so it must not be
            // reported as a pinning failure.
            EXPECT_EQ(error->code(), static_cast<int>(URLError::Code::serverCertificateUntrusted));
        }
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST(RequestMakerTests, everyTransferKindRunsPinned) {
    FakeAPIServer server("leaf-p384");
    auto maker = makerPinning({pinOf("intermediate")});
    auto upload = requestFor(server, "/echo");
    upload.httpMethod = "POST";
    // The echoed body shows that the upload's bytes reached the server, not merely that a response
    // came back.
    auto echoed = blockingWait(maker.upload(std::move(upload), std::vector<std::uint8_t>{'h', 'i'}, nullptr));
    EXPECT_EQ(std::string(echoed.data.begin(), echoed.data.end()), "hi");

    auto [location, response] = blockingWait(maker.download(requestFor(server, "/bytes/3000"), nullptr));
    EXPECT_EQ(std::filesystem::file_size(location.path()), 3000u);
    // The downloaded file is left for the caller to remove. Without this line, one would stay
    // behind after each run.
    std::filesystem::remove(location.path());

    auto streamed = blockingWait(maker.bytes(requestFor(server, "/bytes/100"), nullptr));
    std::string text;
    // The coroutine uses the lambda's captures, and the lambda is a temporary. It lives to the end
    // of this statement, and blockingWait() has run the coroutine to its end by then.
    blockingWait([&]() -> Async<void> {
        auto iterator = streamed.bytes.makeAsyncIterator();
        while (auto chunk = co_await iterator.next()) text.append(chunk->begin(), chunk->end());
    }());
    EXPECT_EQ(text.size(), 100u);

    auto chunked = blockingWait(maker.chunks(requestFor(server, "/bytes/70000")));
    std::size_t total = 0;
    blockingWait([&]() -> Async<void> {
        auto iterator = chunked.chunks.makeAsyncIterator();
        while (auto chunk = co_await iterator.next()) total += chunk->size();
    }());
    // Only the total is checked, since how the body is split into chunks is not part of what the
    // test promises.
    EXPECT_EQ(total, 70000u);
}

TEST(RequestMakerTests, reportsOneCounterPerTransferWhenSwitchedOn) {
    auto recorded = metrics();
    // Asking for at least 0 calls has nothing to wait for, so it gives the number recorded so far.
    const auto before = recorded.service->waitFor("request", 0).size();
    FakeAPIServer server("leaf-p256");
    auto maker = makerPinning({pinOf("ca")});

    // This transfer runs with the switch off and must leave no counter. The totals below would be
    // one too high if it did.
    BaseAPI::setIsRequestMetricsCollectionEnabled(false);
    blockingWait(maker.data(requestFor(server, "/bytes/1"), nullptr));
    BaseAPI::setIsRequestMetricsCollectionEnabled(true);
    blockingWait(maker.data(requestFor(server, "/status/500"), nullptr));
    blockingWait(maker.data(requestFor(server, "/v1/initialize"), nullptr));  // never reported

    auto refusing = makerPinning({pinOf("other-ca")});
    // The error itself is covered elsewhere; here it matters that a refused transfer is counted
    // too.
    EXPECT_TRUE(failureOf(refusing, requestFor(server, "/accounts/1234/items")));
    BaseAPI::setIsRequestMetricsCollectionEnabled(false);

    // Four transfers, two counters: the 500 and the refusal. They follow the earlier calls in
    // order, so calls[before] is the 500 and calls[before + 1] the refusal.
    const auto calls = recorded.service->waitFor("request", before + 2);
    ASSERT_EQ(calls.size(), before + 2);
    const auto& success = calls[before].tags;
    // Success means that a response arrived, whatever its status. A 500 is therefore a success
    // with status_code 500 and carries no error tags.
    EXPECT_EQ(success.at("ios.api.success"), StatscTagValue(true));
    EXPECT_EQ(success.at("ios.api.response.status_code"), StatscTagValue(500));
    // The variable segment is replaced, so /status/500 is reported as /status/{a} and differing
    // numbers don't each make a tag value of their own.
    EXPECT_EQ(success.at("ios.api.request.path"), StatscTagValue("/status/{a}"));
    EXPECT_EQ(success.at("ios.api.request.method"), StatscTagValue("GET"));
    EXPECT_FALSE(success.contains("ios.api.error.domain"));
    EXPECT_FALSE(success.contains("ios.api.request.last_phase"));

    const auto& failure = calls[before + 1].tags;
    EXPECT_EQ(failure.at("ios.api.success"), StatscTagValue(false));
    EXPECT_EQ(failure.at("ios.api.error.domain"), StatscTagValue("APIClient.BaseAPI.InternalRequestError"));
    EXPECT_EQ(failure.at("ios.api.error.code"), StatscTagValue(1));
    EXPECT_EQ(failure.at("ios.api.request.path"), StatscTagValue("/accounts/{a}/items"));
    // The pins are judged during the handshake.
    EXPECT_EQ(failure.at("ios.api.request.last_phase"), StatscTagValue("establishing_secure_connection"));
    // Runs what is still queued on the main executor, so it doesn't spill into the next test.
    MainExecutor::shared().runUntilIdle();
}

// With metrics on, the body is still read only as its consumer asks: a
// consumer that stops after its first chunk holds the server to the
// session's mark plus what the sockets hold, far short of the body; read
// on, every byte comes and the transfer is reported once, at the end.
TEST(RequestMakerTests, aSlowConsumerOfALongBodyHoldsBoundedMemoryWithMetricsOn) {
    auto recorded = metrics();
    const auto before = recorded.service->waitFor("request", 0).size();
    FakeAPIServer server("leaf-p256");
    // 32 pieces of 1 MiB make a body of 32 MiB, large enough that a server held back by a slow
    // reader is clearly told from one that ran to the end.
    constexpr std::size_t kPieces = 32;
    constexpr std::size_t kPieceSize = std::size_t{1} << 20;
    // Atomic because the server's side counts while the test reads, and shared because the script
    // holds on to the counter too.
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    server.script("/scripted/long-body", {{.contentType = "application/octet-stream",
                                           .pieces = std::vector<test::StreamedPiece>(
                                               kPieces, test::StreamedPiece{std::string(kPieceSize, 'b'), {}}),
                                           .piecesSent = sent}});
    auto maker = makerPinning({pinOf("ca")});
    BaseAPI::setIsRequestMetricsCollectionEnabled(true);
    auto streamed = blockingWait(maker.bytes(requestFor(server, "/scripted/long-body"), nullptr));
    auto iterator = streamed.bytes.makeAsyncIterator();
    auto first = blockingWait(iterator.next());
    ASSERT_TRUE(first);
    // The chunk already taken counts towards the total, or the sum at the end would fall short by
    // its size.
    std::size_t total = first->size();
    // Until the server has written nothing more for half a second.
    std::size_t seen = sent->load();
    // Five equal readings in a row, 100 ms apart, make the half second; any progress sets still
    // back to 0. After 300 readings, about 30 seconds, the loop gives up so that a server that
    // never pauses can't hang the test.
    for (int still = 0, waited = 0; still < 5 && waited < 300; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now = sent->load();
        still = now == seen ? still + 1 : 0;
        seen = now;
    }
    // Fewer than 16 of the 32 pieces. Had the body been read ahead of its consumer, the count
    // would have gone on to 32 during the wait.
    EXPECT_LT(sent->load(), kPieces / 2);
    blockingWait([&]() -> Async<void> {
        while (auto chunk = co_await iterator.next()) total += chunk->size();
    }());
    // Switched off only after the body has been read to its end, since the counter for this
    // transfer is due then and not at the first chunk.
    BaseAPI::setIsRequestMetricsCollectionEnabled(false);
    EXPECT_EQ(total, kPieces * kPieceSize);
    EXPECT_EQ(sent->load(), kPieces);
    const auto calls = recorded.service->waitFor("request", before + 1);
    // Exactly one more than before: reading in many chunks, with a long pause in between, must not
    // report the transfer twice.
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().tags.at("ios.api.success"), StatscTagValue(true));
    MainExecutor::shared().runUntilIdle();
}

// A failure's states are read on the main executor and the counter is
// recorded there before the transfer's caller goes on; a success needs no
// state.
TEST(RequestMakerTests, aFailureIsRecordedWithTheObservedStatesBeforeTheCallerGoesOn) {
    auto recorded = metrics();
    const auto before = recorded.service->waitFor("request", 0).size();
    // Current and previous state are given different values, so the tags would show it if the two
    // were mixed up.
    BaseAPI::setApplicationStateObserver(std::make_shared<test::FixedApplicationState>(
        ApplicationState::background(), ApplicationState::active(), std::nullopt));
    BaseAPI::setNetworkStateObserver(std::make_shared<test::FixedNetworkState>(
        NetworkState::available({NetworkState::InterfaceType::wifi}), NetworkState::unknown(), std::nullopt));
    FakeAPIServer server("leaf-p256");
    auto refusing = makerPinning({pinOf("other-ca")});
    BaseAPI::setIsRequestMetricsCollectionEnabled(true);
    // Awaited from a task of the pool: the report hops to the main
    // executor, which this (main) thread drains while it waits.
    const auto failure = blockingWait(Task<ErrorPtr>([&]() -> Async<ErrorPtr> {
        ErrorPtr error;
        try {
            auto load = refusing.data(requestFor(server, "/v1/things"), nullptr);
            co_await load;
        } catch (const Error& caught) {
            // Carries the error out of the catch block as a clone, so the task can return it. A
            // null result would mean that the refused server was accepted, which the assertion
            // below catches.
            error = caught.clone();
        }
        co_return error;
    }));
    BaseAPI::setIsRequestMetricsCollectionEnabled(false);
    ASSERT_TRUE(failure);
    // Already there: nothing of the main executor is left to run.
    auto calls = recorded.service->waitFor("request", before + 1);
    // The main executor is not drained between the failure and this check. A report that was
    // merely queued when the caller went on could be missing here.
    ASSERT_EQ(calls.size(), before + 1);
    const auto& tags = calls.back().tags;
    EXPECT_EQ(tags.at("ios.api.success"), StatscTagValue(false));
    EXPECT_EQ(tags.at("ios.api.app_state.current"), StatscTagValue("background"));
    EXPECT_EQ(tags.at("ios.api.app_state.previous"), StatscTagValue("active"));
    EXPECT_EQ(tags.at("ios.api.network_state.available_interfaces"), StatscTagValue("wifi"));

    const URLRequest request(*URL::parse("https://api.example/v1/things"));
    // Calls the reporting function directly with a response and no error. The switch is off again
    // by now, yet a counter is recorded, so the switch is not consulted in here.
    blockingWait(reportResult(std::shared_ptr<const URLResponse>(std::make_shared<const HTTPURLResponse>(
                                  request.url, 200, HTTPURLResponse::HeaderFields{})),
                              request, std::nullopt, Duration::seconds(1)));
    calls = recorded.service->waitFor("request", before + 2);
    ASSERT_EQ(calls.size(), before + 2);
    // The observers are still installed, so the missing tag shows that a success leaves the states
    // out, not that there were none to read.
    EXPECT_FALSE(calls.back().tags.contains("ios.api.app_state.current"));
    // The observers are static and would otherwise add their fixed states to failures reported by
    // later tests.
    BaseAPI::setApplicationStateObserver(nullptr);
    BaseAPI::setNetworkStateObserver(nullptr);
}

TEST(RequestMakerTests, aRebuiltSharedSessionServesLaterTransfers) {
    auto provider = testSession();
    const auto first = provider->session();
    // While no setting changes, the same session is handed out again.
    EXPECT_EQ(provider->session(), first);
    EXPECT_FALSE(first->configuration().waitsForConnectivity);
    // A session's configuration isn't changed in place: switching the setting gives a new session,
    // and the one obtained earlier keeps its old value.
    provider->setWaitsForConnectivity(true);
    const auto waiting = provider->session();
    EXPECT_NE(waiting, first);
    EXPECT_TRUE(waiting->configuration().waitsForConnectivity);
    provider->setWaitsForConnectivity(false);
    // Switching back builds a session again and doesn't return to the waiting one.
    EXPECT_NE(provider->session(), waiting);
    EXPECT_FALSE(provider->session()->configuration().waitsForConnectivity);
    const auto a = makeDefaultURLSessionConfiguration(std::chrono::seconds(1));
    const auto b = makeDefaultURLSessionConfiguration(std::chrono::seconds(2));
    // The two configurations differ in their timeout but share one cache, which keeps up to 32 MiB
    // in memory and nothing on disk.
    EXPECT_EQ(a.urlCache, sharedURLCache());
    EXPECT_EQ(b.urlCache, sharedURLCache());
    EXPECT_EQ(sharedURLCache()->memoryCapacity(), 32u * 1024 * 1024);
    EXPECT_EQ(sharedURLCache()->diskCapacity(), 0u);
    // The argument of makeDefaultURLSessionConfiguration() sets the limit for the whole resource,
    // here the 120 seconds from testSession(). The limit for a request is 60 and doesn't follow
    // it.
    EXPECT_EQ(provider->session()->configuration().timeoutIntervalForRequest, 60);
    EXPECT_EQ(provider->session()->configuration().timeoutIntervalForResource, 120);
    // Fractions of a second survive: 1.5 must not be cut to 1.
    EXPECT_EQ(makeDefaultURLSessionConfiguration(std::chrono::duration<double>(1.5)).timeoutIntervalForResource, 1.5);
}

}  // namespace request_maker_tests
}  // namespace nvk

#include "nvk/CertificatePinningSession.h"
#include "nvk/URLProtocol.h"

namespace nvk {
namespace request_maker_tests {

// Accepts every server: a task delegate that would loosen the policy.
class AcceptingDelegate final : public URLSessionTaskDelegate {
public:
    // If its answer counted, the refused server would be used and the test below would reach its
    // ADD_FAILURE().
    AuthChallengeAnswer didReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallenge&) override {
        return {AuthChallengeDisposition::useCredential, std::nullopt};
    }
};

TEST(RequestMakerTests, aPinningSessionPinsEveryTaskWhateverItsDelegate) {
    FakeAPIServer server("leaf-p256");
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    auto pinned = makeCertificatePinningSession(
        std::make_shared<const CertificatePinning>(std::set<std::string>{pinOf("ca")}, BackendEnvironment::production),
        configuration);
    // An assertion and not an expectation, because front() on an empty list is undefined and the
    // test must stop first.
    ASSERT_FALSE(pinned->configuration().protocolClasses.empty());
    EXPECT_EQ(pinned->configuration().protocolClasses.front()->name, "CertificatePinningURLProtocol");
    auto [data, response] = blockingWait(pinned->data(requestFor(server, "/bytes/4")));
    EXPECT_EQ(data.size(), 4u);
    auto [location, downloaded] = blockingWait(pinned->download(requestFor(server, "/bytes/5")));
    EXPECT_EQ(std::filesystem::file_size(location.path()), 5u);
    std::filesystem::remove(location.path());

    auto refusing = makeCertificatePinningSession(
        std::make_shared<const CertificatePinning>(std::set<std::string>{pinOf("other-ca")}, BackendEnvironment::production),
        configuration);
    // A data task goes through the request maker and fails as its transfers
    // do; a download is judged by the session's delegate.
    struct Case {
        const char* form;
        bool pinningFailure;
    };
    for (const Case c : {Case{"data", true}, Case{"download", false}}) {
        SCOPED_TRACE(c.form);
        // Cleared for each form, so that the check at the end of the loop proves this form
        // recorded the failure and not the one before it.
        BaseAPI::setCertificatePinningFailure(std::nullopt);
        MainExecutor::shared().runUntilIdle();
        try {
            // Compared as a string_view, since == on two const char pointers would compare
            // addresses instead of text.
            if (std::string_view(c.form) == "data") {
                blockingWait(refusing->data(requestFor(server, "/bytes/4"), std::make_shared<AcceptingDelegate>()));
            } else {
                blockingWait(refusing->download(requestFor(server, "/bytes/4"), std::make_shared<AcceptingDelegate>()));
            }
            ADD_FAILURE() << "a refused server was used";
        } catch (const Error& error) {
            EXPECT_EQ(BaseAPI::isInternalRequestError(error, BaseAPI::InternalRequestErrorCase::certificatePinningFailed),
                      c.pinningFailure);
            if (!c.pinningFailure) {
                // A refusal by the session's delegate cancels the task, so a download's caller
                // sees a cancellation and learns of the pinning only through the recorded failure.
                EXPECT_EQ(error.code(), static_cast<int>(URLError::Code::cancelled));
            }
        }
        MainExecutor::shared().runUntilIdle();
        // Both forms record the root of the refused chain, even though their callers receive
        // different errors.
        EXPECT_EQ(BaseAPI::certificatePinningFailure(),
                  CertificatePinning::CertificateName::known("nvk test authority (test only)"));
    }
    // The two requests are those of the accepting session, /bytes/4 and /bytes/5. The refused
    // tasks add none.
    EXPECT_EQ(server.requestCount(), 2);
}

}  // namespace request_maker_tests
}  // namespace nvk
