/*
 * Checks how a submission runs through its attempts: which answers are retried, renewed or given
 * up, how long it waits, how often the hooks are asked and which errors are published. A table
 * test scripts the fake server's answers and runs a TestClient through them, with the waits
 * recorded by a VirtualSleep. Two further tests look at the classified last response and at the
 * files that downloads leave. Each table case uses a path of its own, so the requests counted
 * belong to it.
 */
#include "BaseAPITestSupport.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/FileManager.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace nvk {
namespace submission_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;
using Policy = BaseAPI::RetryPolicy;

// Chooses the client call: getDataAndResponse for data, download for a file, and a hand-built
// submission without a URL request for noURL.
enum class Form { data, download, noURL };

struct Case {
    const char* name;
    Form form;
    Policy policy;
    // Answers in order; the last one is served again when requests go on, so a single 500 is
    // enough for the four attempts of 500-standard.
    std::vector<ScriptedResponse> script;
    // Hook answers by call number, counted from zero. With an empty function the hook handles
    // nothing, though it is still called and counted.
    std::function<bool(int)> deviceCheck;
    std::function<bool(int)> credential;
    // Cancels the request at its first wait.
    bool cancelWhileWaiting;
    // Outcome.
    int requests;
    std::vector<double> waits;
    // Errors seen on errorsSubject. A failed attempt that is retried can publish too, so
    // 503-conservative succeeds with two.
    int published;
    std::string error;  // "none" for success
    int deviceCheckCalls;
    int credentialCalls;
};

ScriptedResponse status(int code, std::string body = "{}") { return ScriptedResponse{.status = code, .body = std::move(body)}; }

// The connection closes halfway through the body.
ScriptedResponse cut() { return ScriptedResponse{.status = 200, .body = std::string(4096, 'c'), .cutConnection = true}; }

const auto always = [](int) { return true; };
const auto firstOnly = [](int call) { return call == 0; };

// The letters repeat every 23 bytes, which does not divide a power of two, so a piece cut at 256
// KiB does not pass for the first one: byte 262,144 is 'n', not 'a', as 262,144 % 23 is 13.
std::string mebibyteBody() {
    std::string body(1 << 20, 'x');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    return body;
}

// The table fixes these rules: waits start at half a second and double. The standard policy makes
// four attempts at a 500; the conservative one gives up on a 500 at once and after a lost
// connection, but repeats a 503. A 401 whose renewal succeeds is repeated once even under
// Policy::none, and a second 401 ends the request without another renewal.
TEST(SubmissionTests, attemptsHooksWaitsAndPublicationsFollowThePolicy) {
    setUpProcess();
    FakeAPIServer server;
    const std::string internal = "APIClient.BaseAPI.InternalRequestError ";
    // In device-then-credential the 403 spends the repeat: the credential hook agrees to renew for
    // the 401 that follows, yet no third request goes out and nothing is published. Once a device
    // check has led to a repeat, its hook is not asked again, so its count stays at one there and
    // in device-check-once. A cut connection brings no complete response to judge, so neither hook
    // is called for it.
    const Case cases[] = {
        {"ok", Form::data, Policy::standard, {status(200, "{\"a\":1}")}, {}, {}, false, 1, {}, 0, "none", 1, 0},
        {"no-content", Form::data, Policy::standard, {status(204, "")}, {}, {}, false, 1, {}, 0, "none", 1, 0},
        {"renewal", Form::data, Policy::none, {status(401), status(200)}, {}, always, false, 2, {0.5}, 0, "none", 2, 1},
        {"repeated-401", Form::data, Policy::standard, {status(401)}, {}, always, false, 2, {0.5}, 1,
         "APIError code 401", 2, 1},
        {"repeated-401-none", Form::data, Policy::none, {status(401)}, {}, always, false, 2, {0.5}, 1,
         "APIError code 401", 2, 1},
        {"500-standard", Form::data, Policy::standard, {status(500)}, {}, {}, false, 4, {0.5, 1, 2}, 4,
         "APIError code 500", 4, 4},
        {"500-conservative", Form::data, Policy::nonIdempotentConservative, {status(500)}, {}, {}, false, 1, {}, 1,
         "APIError code 500", 1, 1},
        {"503-conservative", Form::data, Policy::nonIdempotentConservative, {status(503), status(503), status(200)}, {},
         {}, false, 3, {0.5, 1}, 2, "none", 3, 2},
        {"device-then-credential", Form::data, Policy::none, {status(403), status(401)}, firstOnly, always, false, 2,
         {0.5}, 0, internal + "3", 1, 1},
        {"device-check-once", Form::data, Policy::standard, {status(403), status(200)}, always, {}, false, 2, {0.5}, 0,
         "none", 1, 0},
        {"cut-then-ok", Form::data, Policy::standard, {cut(), status(200)}, {}, {}, false, 2, {0.5}, 0, "none", 1, 0},
        {"cut-conservative", Form::data, Policy::nonIdempotentConservative, {cut()}, {}, {}, false, 1, {}, 0,
         "NSURLErrorDomain -1005", 0, 0},
        {"no-url", Form::noURL, Policy::standard, {status(200)}, {}, {}, false, 0, {}, 0, internal + "0", 0, 0},
        {"cancelled-while-waiting", Form::data, Policy::standard, {status(500)}, {}, {}, true, 1, {0.5}, 1,
         "Swift.CancellationError 1", 1, 1},
        {"failed-download", Form::download, Policy::none, {status(500, mebibyteBody())}, {}, {}, false, 1, {}, 1,
         "APIError code 500", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/") + c.name;
        server.script(path, c.script);
        auto client = TestClient::make();
        client->deviceCheckAnswer = c.deviceCheck;
        client->credentialAnswer = c.credential;
        client->deviceCheckReadsBody = c.form == Form::download;
        // Declared before the subscription that writes to it, so that it is destroyed later.
        std::vector<APIError> published;
        auto subscription = sink(client->errorsSubject(), [&](const APIError& error) { published.push_back(error); });
        VirtualSleep sleep;
        const auto url = *URL::parse(server.url(path));
        const auto destination =
            URL::fileURL((std::filesystem::temp_directory_path() / ("submission-" + std::string(c.name))).string());

        // A lambda coroutine reads its captures from the closure object, so this must stay alive
        // until run has returned.
        std::function<Async<int>()> operation = [&]() -> Async<int> {
            BaseAPI::RequestOptions options{.retryPolicy = c.policy, .sleep = sleep.function()};
            if (c.form == Form::download) {
                auto result = co_await client->download(url, destination, BaseAPI::ContentType::json(), options);
                co_return result.response->statusCode();
            }
            if (c.form == Form::noURL) {
                // makeURLRequest answers nullopt, so the submission must end before any transfer.
                // performRequest is there to fail the test if it is reached.
                BaseAPI::Submission submission{
                    .makeURLRequest = []() -> Async<std::optional<URLRequest>> { co_return std::nullopt; },
                    .retryPolicy = c.policy,
                    .sleep = sleep.function()};
                BaseAPI::SubmissionForm<BaseAPI::Bytes> form{
                    .performRequest = [](URLRequest) -> Async<BaseAPI::SubmissionForm<BaseAPI::Bytes>::Transfer> {
                        ADD_FAILURE() << "no transfer without a URL";
                        co_return BaseAPI::SubmissionForm<BaseAPI::Bytes>::Transfer{};
                    },
                    .extractResultData = [](std::shared_ptr<const BaseAPI::Bytes> data) -> Async<BaseAPI::Bytes> {
                        co_return *data;
                    }};
                auto result = co_await client->submitRequest<BaseAPI::Bytes>(std::move(submission), std::move(form));
                co_return result.second->statusCode();
            }
            auto result = co_await client->getDataAndResponse(url, BaseAPI::ContentType::json(), options);
            co_return result.response->statusCode();
        };
        // The cancelled case expects the wait of 0.5 to be recorded but no second request after
        // it.
        const auto outcome = run<int>(operation, [&](Task<int>& task) {
            if (c.cancelWhileWaiting) task.cancel();
        });

        EXPECT_EQ(describe(outcome.error()), c.error);
        EXPECT_EQ(static_cast<int>(server.requests(path).size()), c.requests);
        // Exact comparison works because 0.5, 1 and 2 have exact binary values.
        EXPECT_EQ(sleep.seconds(), c.waits);
        EXPECT_EQ(static_cast<int>(published.size()), c.published);
        EXPECT_EQ(client->deviceCheckCalls.load(), c.deviceCheckCalls);
        EXPECT_EQ(client->credentialCalls.load(), c.credentialCalls);
        // Checked also for cases that do not reach the hook, so the flag has to be true without a
        // call.
        EXPECT_TRUE(client->credentialHookOnMain.load());
        if (outcome.isSuccess()) {
            EXPECT_EQ(*outcome.value(), c.script.back().status);
        }
        if (c.form == Form::download && !published.empty()) {
            // The error is judged by the first 256 KiB of the file.
            const auto* code = std::get_if<APIError::Code>(&published.front().value());
            ASSERT_NE(code, nullptr);
            const auto body = mebibyteBody();
            // 262,144 is 256 × 1024, a quarter of the body that was sent.
            EXPECT_EQ(code->data, BaseAPI::Bytes(body.begin(), body.begin() + 262'144));
        }
    }
}

TEST(SubmissionTests, everyResponseIsClassifiedOnTheMainExecutor) {
    setUpProcess();
    FakeAPIServer server;
    server.script("/scripted/classified", {status(429, "slow down")});
    auto client = TestClient::make();
    std::vector<std::optional<APIResponse>> seen;
    auto subscription = sink(client->lastAPIResponsePublisher(),
                             [&](const std::optional<APIResponse>& response) { seen.push_back(response); });
    const auto url = *URL::parse(server.url("/scripted/classified"));
    const auto outcome = run<BaseAPI::Bytes>([&]() {
        return client->getData(url, BaseAPI::ContentType::json(), {.retryPolicy = Policy::none});
    });
    EXPECT_EQ(describe(outcome.error()), "APIError code 429");
    // The publisher gives its current value on subscribing, here nullopt, and then the classified
    // 429, hence two values.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].has_value());
    ASSERT_TRUE(seen[1].has_value());
    EXPECT_EQ(seen[1]->statusCode, 429);
    ASSERT_NE(seen[1]->requestType.apiURL(), nullptr);
    EXPECT_EQ(*seen[1]->requestType.apiURL(), url);
    // A body that is not JSON is kept byte for byte.
    EXPECT_EQ(seen[1]->errorType, APIResponse::ErrorType::other({'s', 'l', 'o', 'w', ' ', 'd', 'o', 'w', 'n'}));
}


// The request maker of the tests, noting where each download left its file.
class FileNotingMaker final : public RequestMakerType {
public:
    // This and the other calls pass straight to the inner maker; download alone does more.
    std::shared_ptr<URLSession> session() const override { return inner_->session(); }
    Async<URLSession::DataResult> data(URLRequest request, URLSession::DataOptions options,
                                       std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->data(std::move(request), options, std::move(delegate));
    }
    Async<URLSession::DataResult> upload(URLRequest request, std::vector<std::uint8_t> body,
                                         std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->upload(std::move(request), std::move(body), std::move(delegate));
    }
    Async<URLSession::DataResult> upload(URLRequest request, URL fileURL,
                                         std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->upload(std::move(request), std::move(fileURL), std::move(delegate));
    }
    Async<ByteStream> bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        return inner_->bytes(std::move(request), std::move(delegate));
    }
    Async<ChunkStream> chunks(URLRequest request) override { return inner_->chunks(std::move(request)); }
    // The path is noted once the inner download has ended, so an attempt that throws leaves no
    // entry. A retry comes through here again and adds its own file.
    Async<URLSession::DownloadResult> download(URLRequest request,
                                               std::shared_ptr<URLSessionTaskDelegate> delegate) override {
        auto result = co_await inner_->download(std::move(request), std::move(delegate));
        std::lock_guard lock(mutex_);
        files_.push_back(result.location.path());
        co_return result;
    }
    std::vector<std::string> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    std::shared_ptr<RequestMakerType> inner_ = testRequestMaker();
    mutable std::mutex mutex_;
    std::vector<std::string> files_;
};

// Covers a single failure, a failure followed by success, and a 404. The file of each attempt must
// be gone afterwards, while the successful body is found at the destination.
TEST(SubmissionTests, aDownloadLeavesNoFileOfItsAttemptsBehind) {
    setUpProcess();
    FakeAPIServer server;
    struct DownloadCase {
        const char* name;
        Policy policy;
        std::vector<ScriptedResponse> script;
        std::string error;
    };
    const DownloadCase cases[] = {
        {"failed", Policy::none, {status(500, mebibyteBody())}, "APIError code 500"},
        {"retried", Policy::standard, {status(503, mebibyteBody()), status(200, "kept")}, "none"},
        {"device-checked", Policy::none, {status(404, mebibyteBody())}, "APIError code 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/scripted/download-") + c.name;
        server.script(path, c.script);
        auto maker = std::make_shared<FileNotingMaker>();
        auto client = std::make_shared<TestClient>(maker);
        client->deviceCheckReadsBody = true;
        VirtualSleep sleep;
        // The process number keeps test processes running side by side from sharing this file. The
        // cases of one process do share it, so it is removed after each.
        const auto destination = URL::fileURL(
            (std::filesystem::temp_directory_path() / ("submission-kept-" + std::to_string(::getpid()))).string());
        const auto outcome = run<int>([&]() -> Async<int> {
            BaseAPI::RequestOptions options{.retryPolicy = c.policy, .sleep = sleep.function()};
            auto result = co_await client->download(*URL::parse(server.url(path)), destination,
                                                    BaseAPI::ContentType::json(), options);
            co_return result.response->statusCode();
        });
        EXPECT_EQ(describe(outcome.error()), c.error);
        const auto files = maker->files();
        // One file per scripted answer: one for each single failure, two for the 503 followed by
        // 200.
        EXPECT_EQ(files.size(), c.script.size());
        for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
        if (outcome.isSuccess()) {
            // The second answer's body must be there, not the mebibyte that came with the 503.
            std::ifstream kept(destination.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        }
        // For a file that does not exist, remove returns false without an error, so this also
        // suits the failed cases.
        std::filesystem::remove(destination.path());
    }
}

}  // namespace submission_tests
}  // namespace nvk
