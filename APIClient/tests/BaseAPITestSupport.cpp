/*
 * Sets up the process-wide recorders and builds the request maker, scripted client hooks and
 * recorded waits shared by the base layer's tests. The journal and the metrics service are each
 * configured on first use and then kept, because configuring replaces global state. setUpProcess
 * adds the in-memory keychain and the virtual clock, on which the waits handed out here then run.
 */
#include "BaseAPITestSupport.h"

#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/Keychain.h"
#include "nvk/RequestHeaders.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sleep.h"
#include "nvk/Statsc.h"
#include "nvk/URLError.h"

namespace nvk::base_api_test_support {

namespace {

// The hop comes first so that the sleep begins on the main executor. The duration is a by-value
// parameter, so the coroutine keeps its own copy across the hop.
Async<void> sleepOnMain(Duration duration) {
    co_await MainExecutor::shared().hop();
    co_await nvk::sleep(duration);
}

}  // namespace

std::shared_ptr<test_support::Journal> processJournal() {
    // A function-local static is initialised once even when threads race here, so the loggers are
    // configured a single time.
    static const auto made = [] {
        auto value = std::make_shared<test_support::Journal>();
        Log::configure({std::make_shared<test_support::RecordingLoggerType>("recording", value)}, {}, {});
        return value;
    }();
    return made;
}

test_support::RecordingStatscService& processMetrics() {
    static auto* const service = [] {
        auto made = std::make_shared<test_support::RecordingStatscService>("recording");
        Statsc::configure({made}, {});
        // The owning pointer sits on the heap and is not deleted, so the returned reference stays
        // valid even during static destruction at exit.
        return new std::shared_ptr<test_support::RecordingStatscService>(std::move(made));
    }();
    return **service;
}

void setUpProcess() {
    static const bool done = [] {
        processJournal();
        Keychain::setDefaultBackend(std::make_shared<InMemoryKeychainBackend>());
        MainExecutor::shared().useVirtualClock();
        return true;
    }();
    (void)done;
}

std::vector<test_support::JournalEvent> takeEvents(std::string_view logName) {
    // One position serves all log names: a call for one log also passes over the others' events.
    // With 5 events and seen at 2, it looks at events 2 to 4, then stores 5.
    static std::size_t seen = 0;
    const auto events = processJournal()->events();
    std::vector<test_support::JournalEvent> taken;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == logName && (events[i].kind == "log" || events[i].kind == "assertion")) {
            taken.push_back(events[i]);
        }
    }
    seen = events.size();
    return taken;
}

std::shared_ptr<RequestMakerType> testRequestMaker(std::shared_ptr<HTTPCookieStorage> cookies) {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    if (cookies) configuration.httpCookieStorage = std::move(cookies);
    configuration.extraCertificateAuthorityFile = test::FakeAPIServer::authorityFile();
    // The pin is the key hash of the first certificate in the authority's file; a file without one
    // makes at(0) throw.
    const auto pin = *publicKeyHash(SecCertificate::allFromPEMFile(test::FakeAPIServer::certificateFile("ca")).at(0));
    return std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production));
}

Async<Token> FakeTokenProvider::token() {
    // Counted before the check, so calls() includes the calls that throw.
    ++calls_;
    if (!token_) throw URLError(URLError::Code::userAuthenticationRequired);
    co_return *token_;
}

Async<BaseAPI::HTTPHeaders> TestClient::httpHeaders(const URLRequest& request, const ContentType& contentType,
                                                    const std::optional<Token>& oneTimeToken) {
    if (!auth) co_return co_await BaseAPI::httpHeaders(request, contentType, oneTimeToken);
    const auto authenticated = RequestAuthenticationType::authenticated(auth, oneTimeToken);
    co_return co_await commonHeaders(request, contentType, authenticated);
}

Async<bool> TestClient::shouldRetryRequestAfterDeviceCheck(const URLRequest&, const HTTPURLResponse&,
                                                           std::function<Async<Bytes>()> data) {
    // The post-increment hands the answer function 0 on the first call.
    const int call = deviceCheckCalls++;
    if (deviceCheckReadsBody) (void)co_await data();
    co_return deviceCheckAnswer && deviceCheckAnswer(call);
}

Async<bool> TestClient::shouldRetryAfterCredentialRenewal(const APIError&) {
    // Goes to false and is not set back here, so one call off the main executor stays visible
    // after later calls.
    if (!MainExecutor::shared().isCurrent()) credentialHookOnMain = false;
    const int call = credentialCalls++;
    co_return credentialAnswer && credentialAnswer(call);
}

std::function<Async<void>(Duration)> VirtualSleep::function() {
    // Captures the shared state rather than this, so the function may outlive its VirtualSleep.
    return [shared = shared_](Duration duration) {
        {
            // The wait is noted at the call, and the lock is released before the sleep is made.
            std::lock_guard lock(shared->mutex);
            shared->waits.push_back(duration);
        }
        return sleepOnMain(duration);
    };
}

std::vector<double> VirtualSleep::seconds() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<double> seconds;
    for (const auto& wait : shared_->waits) seconds.push_back(wait.timeInterval());
    return seconds;
}



}  // namespace nvk::base_api_test_support
