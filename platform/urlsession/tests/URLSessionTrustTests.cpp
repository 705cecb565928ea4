/*
 * Checks what a session does with an HTTPS server's certificates: what a delegate is asked, how
 * its answer or its exception decides the load, and what the metrics say afterwards. Each test
 * starts a local TestHTTPSServer, builds a session that in most cases also trusts the test
 * authority, and blocks until a load ends. Delegate callbacks store what they see under a mutex,
 * and the test reads copies of it. The awaited result alone doesn't show that the metrics and
 * completion callbacks have run, so tests that read those drain the session first.
 */
#include "MisuseReports.h"
#include "RecordingDownloadDelegate.h"
#include "TestHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/URLError.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string_view>

namespace nvk {
namespace url_session_trust_tests {

using test::RecordingDownloadDelegate;
using test::TestHTTPSServer;

// Answers every challenge with a fixed disposition and records what it saw.
class ChallengeRecorder final : public URLSessionTaskDelegate {
public:
    explicit ChallengeRecorder(AuthChallengeDisposition answer) : answer_(answer) {}

    AuthChallengeAnswer didReceiveChallenge(URLSession&, URLSessionTask&,
                                            const URLAuthenticationChallenge& challenge) override {
        std::lock_guard lock(mutex_);
        challenges_.push_back(challenge);
        // The second field stays empty even for useCredential; metricsDescribeTheLoad gives
        // exactly that answer and expects the load to succeed.
        return {answer_, std::nullopt};
    }
    void didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics& metrics) override {
        std::lock_guard lock(mutex_);
        // One letter per callback, so the string shows order as well as count: "MC" is metrics
        // once, then completion once.
        events_ += "M";
        // Replaces the metrics of an earlier load, so a recorder used for two loads shows the
        // latest.
        metrics_ = metrics;
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) override {
        std::lock_guard lock(mutex_);
        events_ += "C";
    }

    // Returns a copy made under the lock, so the caller can examine it while callbacks go on
    // adding.
    std::vector<URLAuthenticationChallenge> challenges() {
        std::lock_guard lock(mutex_);
        return challenges_;
    }
    std::string events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::optional<URLSessionTaskMetrics> metrics() {
        std::lock_guard lock(mutex_);
        return metrics_;
    }

private:
    const AuthChallengeDisposition answer_;
    std::mutex mutex_;
    std::vector<URLAuthenticationChallenge> challenges_;
    std::string events_;
    // Empty until the first metrics callback, which lets a test tell "not reported" from a
    // reported value.
    std::optional<URLSessionTaskMetrics> metrics_;
};

std::vector<std::string> summaries(const SecTrust& trust) {
    std::vector<std::string> names;
    // A certificate without a summary still takes its place as "?", so the list keeps the chain's
    // length and order.
    for (const auto& certificate : trust.certificateChain()) names.push_back(certificate.subjectSummary().value_or("?"));
    return names;
}

std::shared_ptr<URLSession> trustingSession() {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // Without this file the test authority is unknown and loads fail with
    // serverCertificateUntrusted, as the second case of
    // anUnverifiableServerIsRefusedBeforeAnyChallenge shows.
    configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
    return URLSession::make(configuration);
}

// Runs one load to its end and returns its error, or null if it succeeded. The url must parse,
// since the result is dereferenced unchecked. Exceptions not derived from Error pass through to
// the test.
ErrorPtr failureOf(URLSession& session, const std::string& url, std::shared_ptr<URLSessionTaskDelegate> delegate) {
    try {
        blockingWait(session.data(URLRequest(*URL::parse(url)), std::move(delegate)));
    } catch (const Error& error) {
        // The caught object ends with this handler, so the caller gets a copy of its own.
        return error.clone();
    }
    return nullptr;
}

TEST(URLSessionTrustTests, theChallengeCarriesTheVerifiedChainLeafFirstAndItsAnswerDecides) {
    TestHTTPSServer server("leaf-p256");
    auto session = trustingSession();

    auto accepting = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::performDefaultHandling);
    auto [data, response] = blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/10"))), accepting));
    EXPECT_EQ(data.size(), 10u);
    const auto challenges = accepting->challenges();
    ASSERT_EQ(challenges.size(), 1u);
    const auto& space = challenges[0].protectionSpace;
    EXPECT_EQ(space.host, "127.0.0.1");
    EXPECT_EQ(space.port, server.port());
    EXPECT_EQ(space.authenticationMethod, NSURLAuthenticationMethodServerTrust);
    ASSERT_TRUE(space.serverTrust);
    // Compares the whole list, so a missing intermediate, an extra certificate or a different
    // order all fail.
    EXPECT_EQ(summaries(*space.serverTrust),
              (std::vector<std::string>{"nvk test leaf p256 (test only)", "nvk test intermediate (test only)",
                                        "nvk test authority (test only)"}));
    RecordingDownloadDelegate::drain(*session);
    EXPECT_EQ(accepting->events(), "MC");

    // A new session, so a new connection and a new challenge.
    auto refusing = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::cancelAuthenticationChallenge);
    auto other = trustingSession();
    // The chain is as good as before, so only the delegate's answer can stop this load. That is
    // why the code is cancelled and not serverCertificateUntrusted.
    const auto error = failureOf(*other, server.url("/bytes/10"), refusing);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSURLErrorDomain");
    EXPECT_EQ(error->code(), static_cast<int>(URLError::Code::cancelled));
    // One challenge also means that the refusal wasn't followed by another attempt that asked
    // again.
    EXPECT_EQ(refusing->challenges().size(), 1u);
}

TEST(URLSessionTrustTests, certificatesAppendedByThePeerAreNotInTheChain) {
    TestHTTPSServer server("appended");
    auto session = trustingSession();
    auto recorder = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::performDefaultHandling);
    blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/1"))), recorder));
    ASSERT_EQ(recorder->challenges().size(), 1u);
    // The expected path is just the leaf and the authority. Since the comparison is exact, a
    // further certificate sent by the server would show up as an extra name.
    EXPECT_EQ(summaries(*recorder->challenges()[0].protectionSpace.serverTrust),
              (std::vector<std::string>{"localhost", "nvk test authority (test only)"}));
}

TEST(URLSessionTrustTests, anUnverifiableServerIsRefusedBeforeAnyChallenge) {
    struct Case {
        const char* certificate;
        bool trustAuthority;
    };
    // The first case trusts the authority, so the certificate itself must be the reason for the
    // refusal; the second leaves the authority out, so the chain has nothing to end in.
    for (const Case& c : {Case{"wrong-name", true}, Case{"server", false}}) {
        SCOPED_TRACE(c.certificate);
        TestHTTPSServer server(c.certificate);
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        if (c.trustAuthority) configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        auto session = URLSession::make(configuration);
        // This delegate would let the load go on if asked, so the error can't come from its
        // answer.
        auto recorder = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::performDefaultHandling);
        const auto error = failureOf(*session, server.url("/bytes/1"), recorder);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), static_cast<int>(URLError::Code::serverCertificateUntrusted));
        EXPECT_TRUE(recorder->challenges().empty());
    }
}

// A challenge answered by throwing: the exception stays out of OpenSSL's
// and curl's frames, is reported once, and fails only that load.
class ThrowingChallengeDelegate final : public URLSessionTaskDelegate {
public:
    AuthChallengeAnswer didReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallenge&) override {
        throw std::runtime_error("task delegate failed");
    }
    // The text differs from the task callback's, so the report shows which of the two was called.
    AuthChallengeAnswer didReceiveSessionChallenge(URLSession&, const URLAuthenticationChallenge&) override {
        throw std::runtime_error("session delegate failed");
    }
};

TEST(URLSessionTrustTests, aChallengeAnswerThatThrowsFailsTheLoadAndTheSessionGoesOn) {
    TestHTTPSServer server;
    test::MisuseReports misuse;
    for (const bool bySession : {false, true}) {
        SCOPED_TRACE(bySession ? "session delegate" : "task delegate");
        // Drops the previous round's reports, so the count of one below belongs to this round
        // alone.
        misuse.clear();
        auto throwing = std::make_shared<ThrowingChallengeDelegate>();
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = TestHTTPSServer::authorityFile();
        // The throwing delegate is given to the session or to the load, not both. With bySession
        // the load's delegate is null and the challenge goes to the session's callback.
        auto session = URLSession::make(configuration, bySession ? throwing : nullptr);
        const auto error = failureOf(*session, server.url("/bytes/10"), bySession ? nullptr : throwing);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), static_cast<int>(URLError::Code::unknown));
        // The load's error says where the exception arose, while the misuse report carries the
        // exception's own text.
        EXPECT_NE(error->description().find("server-trust challenge threw"), std::string::npos)
            << error->description();
        const auto reports = misuse.taken();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(bySession ? "session delegate failed" : "task delegate failed"), std::string::npos)
            << reports[0];
        // Only this round can go on with the same session simply: its throwing delegate belonged
        // to one load, whereas in the other round it stays with the session.
        if (!bySession) {
            // The same session loads again with a delegate that answers.
            auto accepting = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::performDefaultHandling);
            auto [data, response] =
                blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/10"))), accepting));
            EXPECT_EQ(data.size(), 10u);
        }
    }
}

TEST(URLSessionTrustTests, metricsDescribeTheLoad) {
    TestHTTPSServer server;
    auto session = trustingSession();
    auto recorder = std::make_shared<ChallengeRecorder>(AuthChallengeDisposition::useCredential);
    blockingWait(session->data(URLRequest(*URL::parse(server.url("/bytes/1000"))), recorder));
    RecordingDownloadDelegate::drain(*session);
    const auto metrics = recorder->metrics();
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->transactionMetrics.size(), 1u);
    const auto& transaction = metrics->transactionMetrics[0];
    EXPECT_EQ(transaction.networkProtocolName, "http/1.1");
    EXPECT_FALSE(transaction.isReusedConnection);
    // The dates are optional, so all of them are checked before any is dereferenced.
    ASSERT_TRUE(transaction.connectStartDate && transaction.secureConnectionEndDate && transaction.requestStartDate &&
                transaction.responseStartDate && transaction.responseEndDate);
    // Equality is allowed because two quick steps can get the same timestamp.
    EXPECT_LE(*transaction.connectStartDate, *transaction.secureConnectionEndDate);
    EXPECT_LE(*transaction.requestStartDate, *transaction.responseStartDate);
    EXPECT_EQ(transaction.countOfResponseBodyBytesReceived, 1000);
    EXPECT_EQ(metrics->redirectCount, 0);

    // The second load reuses the connection: no handshake, no challenge.
    blockingWait(session->data(URLRequest(*URL::parse(server.url("/redirect/10"))), recorder));
    // Without this the recorder could still hold the first load's metrics, with a redirectCount of
    // 0.
    RecordingDownloadDelegate::drain(*session);
    // The recorder served both loads, so a second handshake would have made this 2.
    EXPECT_EQ(recorder->challenges().size(), 1u);
    EXPECT_TRUE(recorder->metrics()->transactionMetrics[0].isReusedConnection);
    EXPECT_EQ(recorder->metrics()->redirectCount, 1);
}

TEST(URLSessionTrustTests, anAwaitedDownloadKeepsItsFileForTheCaller) {
    TestHTTPSServer server;
    auto session = trustingSession();
    auto [location, response] = blockingWait(session->download(URLRequest(*URL::parse(server.url("/bytes/5000")))));
    ASSERT_TRUE(std::filesystem::is_regular_file(location.path()));
    EXPECT_EQ(std::filesystem::file_size(location.path()), 5000u);
    // The file outlives the download call and belongs to the caller, so the test removes it.
    std::filesystem::remove(location.path());
}

}  // namespace url_session_trust_tests
}  // namespace nvk
