/*
 * Sends delegate callbacks by hand through a proxy and a pinning delegate, and checks which of
 * them come out at the far end. Recording delegates append one word per callback to a string, so a
 * single comparison checks both which callbacks arrived and in what order. The first test runs the
 * whole chain of proxy, pinning delegate and caller; the second puts a recorder directly behind
 * the proxy and looks at the metrics it keeps. The sessions and tasks only supply arguments: no
 * task is resumed, and each test cancels its own at the end.
 */
#include "nvk/CertificatePinning.h"
#include "nvk/CertificatePinningSessionTaskDelegate.h"
#include "nvk/SessionTaskDelegateProxy.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>

namespace nvk {
namespace delegate_chain_tests {

// Records each callback that reaches it by name.
class RecordingTaskDelegate : public URLSessionTaskDelegate {
public:
    // Each word carries a trailing space, so expected strings must end in one too.
    std::string heard;
    void didCreateTask(URLSession&, URLSessionTask&) override { heard += "created "; }
    void didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t, std::int64_t) override {
        heard += "sent ";
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) override { heard += "complete "; }
    void didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) override {
        heard += "metrics ";
    }
    // Leaves a word behind so that a challenge passed on by the pinning delegate would show up as
    // an extra "challenge " in the comparison.
    AuthChallengeAnswer didReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallenge&) override {
        heard += "challenge ";
        return {};
    }
};

// Adds words for the three download callbacks to those for task callbacks. It has no override for
// challenges, so only RecordingTaskDelegate can reveal one in its string.
class RecordingDownloadDelegate final : public URLSessionDownloadDelegate {
public:
    std::string heard;
    void didCreateTask(URLSession&, URLSessionTask&) override { heard += "created "; }
    void didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t, std::int64_t) override {
        heard += "sent ";
    }
    void didResumeAtOffset(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t) override {
        heard += "resumed ";
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) override { heard += "complete "; }
    void didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) override {
        heard += "metrics ";
    }
    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t) override {
        heard += "write ";
    }
    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const URL&) override { heard += "finish "; }
};

// Sends every callback the proxy can take, in order.
void sendAll(URLSessionDownloadDelegate& delegate, URLSession& session, URLSessionDownloadTask& task) {
    // The words in the expected strings follow the order of these calls; moving one means editing
    // those strings as well.
    delegate.didCreateTask(session, task);
    delegate.didReceiveChallenge(session, task, URLAuthenticationChallenge{});
    delegate.didSendBodyData(session, task, 1, 1, 2);
    delegate.didResumeAtOffset(session, task, 1, 2);
    delegate.didWriteData(session, task, 1, 1, 2);
    delegate.didFinishDownloadingTo(session, task, URL::fileURL("/tmp/x"));
    delegate.didFinishCollectingMetrics(session, task, URLSessionTaskMetrics{});
    delegate.didCompleteWithError(session, task, nullptr);
}

TEST(DelegateChainTests, whatReachesTheCallersDelegateThroughProxyAndPinningDelegate) {
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    // A download task rather than a data task, because the resume, write and finish callbacks take
    // a URLSessionDownloadTask.
    auto task = session->downloadTask(*URL::parse("https://api.example/x"));
    // The pinning delegate answers the challenge itself (the chain is empty:
    // refused, and the caller never sees it); task callbacks go on always,
    // download callbacks only to a download delegate.
    auto pinning = std::make_shared<const CertificatePinning>(std::set<std::string>{}, BackendEnvironment::production);
    // The string is read through a function because it has to be fetched after the callbacks were
    // sent, and the base type of caller has no such member.
    struct Case {
        std::shared_ptr<URLSessionTaskDelegate> caller;
        std::function<std::string()> heard;
        std::string expected;
    };
    auto plain = std::make_shared<RecordingTaskDelegate>();
    auto download = std::make_shared<RecordingDownloadDelegate>();
    // Of the eight callbacks sent, the plain delegate hears four and the download delegate seven;
    // the challenge is the one missing from both. The null caller shows that the chain may end at
    // the pinning delegate.
    const std::vector<Case> cases = {
        {plain, [&] { return plain->heard; }, "created sent metrics complete "},
        {download, [&] { return download->heard; }, "created sent resumed write finish metrics complete "},
        {nullptr, [] { return std::string(); }, ""},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a certificate name recorded in one cannot satisfy the check
        // in the next.
        auto pinningDelegate = std::make_shared<CertificatePinningSessionTaskDelegate>(pinning, c.caller);
        SessionTaskDelegateProxy proxy(pinningDelegate, false);
        sendAll(proxy, *session, *task);
        EXPECT_EQ(c.heard(), c.expected);
        // An empty chain has no root to name, so the result is unknown() whether or not there is a
        // caller.
        EXPECT_EQ(pinningDelegate->authenticationChallengeFailedRootCertificateName(),
                  CertificatePinning::CertificateName::unknown());
        // The proxy was built with false, so it keeps nothing although the metrics did pass
        // through it.
        EXPECT_FALSE(proxy.collectedMetrics());
    }
    task->cancel();
}

TEST(DelegateChainTests, theProxyKeepsMetricsOnlyWhenAsked) {
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    auto task = session->dataTask(*URL::parse("https://api.example/x"));
    URLSessionTaskMetrics metrics;
    // The 3 is a marker: finding it again below shows that the kept metrics are the ones handed
    // in.
    metrics.redirectCount = 3;
    for (bool collect : {false, true}) {
        auto next = std::make_shared<RecordingTaskDelegate>();
        SessionTaskDelegateProxy proxy(next, collect);
        proxy.didFinishCollectingMetrics(*session, *task, metrics);
        // Holds for both values of collect: keeping the metrics does not stop them from being
        // forwarded.
        EXPECT_EQ(next->heard, "metrics ");
        EXPECT_EQ(proxy.collectedMetrics().has_value(), collect);
        // The optional may only be dereferenced when it holds a value, which is the case only for
        // collect == true.
        if (collect) {
            EXPECT_EQ(proxy.collectedMetrics()->redirectCount, 3);
        }
        // A challenge is not intercepted: the next delegate answers it.
        proxy.didReceiveChallenge(*session, *task, URLAuthenticationChallenge{});
        // The recorder's string accumulates, so the word from the metrics call is still in front.
        EXPECT_EQ(next->heard, "metrics challenge ");
    }
    // Without a next delegate the proxy still keeps them.
    SessionTaskDelegateProxy alone(nullptr, true);
    alone.didFinishCollectingMetrics(*session, *task, metrics);
    EXPECT_TRUE(alone.collectedMetrics());
    task->cancel();
}

}  // namespace delegate_chain_tests
}  // namespace nvk
