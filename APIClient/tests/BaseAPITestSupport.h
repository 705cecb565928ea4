#pragma once
// Shared fixtures of the base layer's tests: a client whose hooks the test
// scripts, a token provider, the virtual-clock wait, and a driver that runs
// the main executor (and its virtual clock) until a request has finished.

#include "FakeAPIServer.h"
#include "MainExecutorDriving.h"
#include "RecordingSink.h"
#include "RecordingStatscService.h"
#include "nvk/APIError.h"
#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Duration.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/MainExecutor.h"
#include "nvk/Result.h"
#include "nvk/Task.h"
#include "nvk/TokenProviding.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::base_api_test_support {

// Once per process: logs into a journal, the keychain in memory, the main
// executor on its virtual clock.
void setUpProcess();
// The journal every log of this test process writes to. Log::configure
// replaces the loggers process-wide, so the tests share this one rather
// than configure their own.
std::shared_ptr<test_support::Journal> processJournal();
// The metrics service of this test process, configured once, for the same
// reason.
test_support::RecordingStatscService& processMetrics();
// The events of log `logName` ("log" and "assertion" kinds) since the last
// call.
std::vector<test_support::JournalEvent> takeEvents(std::string_view logName);

// A request maker over a session that trusts (and pins) the test authority;
// with cookies, the session keeps its cookies there (else in the process's
// store).
std::shared_ptr<RequestMakerType> testRequestMaker(std::shared_ptr<HTTPCookieStorage> cookies = nullptr);

class FakeTokenProvider final : public TokenProviding {
public:
    explicit FakeTokenProvider(std::optional<Token> token) : token_(std::move(token)) {}
    Async<Token> token() override;
    int calls() const { return calls_.load(); }

private:
    std::optional<Token> token_;
    std::atomic<int> calls_{0};
};

class TestClient : public BaseAPI {
public:
    explicit TestClient(std::shared_ptr<RequestMakerType> maker) : BaseAPI(std::move(maker)) {}
    static std::shared_ptr<TestClient> make() { return std::make_shared<TestClient>(testRequestMaker()); }

    // Authenticated (common layers with "Authorization") when set.
    std::shared_ptr<TokenProviding> auth;
    // Answers of the hooks by call index (0 first); false when empty.
    std::function<bool(int)> deviceCheckAnswer;
    std::function<bool(int)> credentialAnswer;
    bool deviceCheckReadsBody = false;
    std::atomic<int> deviceCheckCalls{0};
    std::atomic<int> credentialCalls{0};
    std::atomic<bool> credentialHookOnMain{true};

    Async<HTTPHeaders> httpHeaders(const URLRequest& request, const ContentType& contentType,
                                   const std::optional<Token>& oneTimeToken) override;
    Async<bool> shouldRetryRequestAfterDeviceCheck(const URLRequest& request, const HTTPURLResponse& response,
                                                   std::function<Async<Bytes>()> data) override;
    Async<bool> shouldRetryAfterCredentialRenewal(const APIError& error) override;
};

// The waits a request made, each on the main executor's virtual clock.
class VirtualSleep {
public:
    std::function<Async<void>(Duration)> function();
    std::vector<double> seconds() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<Duration> waits;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

using api_test_support::describe;
using api_test_support::drive;

// Starts operation on the main executor and drives it to its end.
template <class T>
Result<T> run(std::function<Async<T>()> operation, const std::function<void(Task<T>&)>& beforeAdvance = nullptr) {
    Task<T> task(TaskOptions{.name = "test", .executor = MainExecutor::shared()}, std::move(operation));
    drive([&] { return task.isFinished(); }, beforeAdvance ? std::function<void()>([&] { beforeAdvance(task); })
                                                           : std::function<void()>());
    return task.detailState()->result();
}


}  // namespace nvk::base_api_test_support
