#include "BaseAPITestSupport.h"
#include "nvk/CertificatePinningURLProtocol.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/BlockingWait.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace nvk {
namespace certificate_pinning_url_protocol_tests {

using namespace base_api_test_support;
using test::FakeAPIServer;
using test::ScriptedResponse;

// The messages a load sent, in order ("response 200", "data <n>", "failed
// <domain> <code>", "finished").
class RecordingClient final : public URLProtocolClient {
public:
    void didReceiveResponse(URLProtocol&, std::shared_ptr<const URLResponse> response, URLCacheStoragePolicy policy) override {
        const auto* http = response->asHTTP();
        record("response " + std::to_string(http ? http->statusCode() : 0) +
               (policy == URLCacheStoragePolicy::allowed ? "" : " uncached"));
    }
    void didLoadData(URLProtocol&, std::vector<std::uint8_t> data) override { record("data " + std::to_string(data.size())); }
    void didFailWithError(URLProtocol&, ErrorPtr error) override { record("failed " + describe(error)); }
    void didFinishLoading(URLProtocol&) override { record("finished"); }

    std::vector<std::string> waitUntilFinished() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return !messages_.empty() && messages_.back() == "finished"; });
        return messages_;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void record(std::string message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        finished_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::string> messages_;
};

std::shared_ptr<RequestMakerType> makerPinning(const std::string& pin) {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    return std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production));
}

TEST(CertificatePinningURLProtocolTests, takesOverEveryRequestUnchanged) {
    const auto protocolClass = CertificatePinningURLProtocol::protocolClass();
    for (const char* address : {"https://h.example/a?b=1", "http://h.example/", "data:,hello", "file:///etc/hostname"}) {
        SCOPED_TRACE(address);
        URLRequest request(*URL::parse(address));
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
    const auto otherPin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("other-ca")).at(0));
    struct Case {
        const char* name;
        std::string path;
        std::string pin;
        std::vector<std::string> messages;
    };
    const std::string pinningFailed = "failed APIClient.BaseAPI.InternalRequestError 1";
    const Case cases[] = {
        {"answer", "/bytes/3000", caPin, {"response 200", "data 3000", "finished"}},
        {"error status", "/status/503", caPin, {"response 503", "data 6", "finished"}},
        {"wrong pin", "/bytes/10", otherPin, {pinningFailed, "finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    server.script("/scripted/slow", {ScriptedResponse{.delay = std::chrono::milliseconds(1500)}});
    auto client = std::make_shared<RecordingClient>();
    auto protocol = std::make_shared<CertificatePinningURLProtocol>(URLRequest(*URL::parse(server.url("/scripted/slow"))),
                                                                    client, testRequestMaker());
    protocol->stopLoading();
    EXPECT_TRUE(client->messages().empty());
    protocol->startLoading();
    protocol->stopLoading();
    const auto messages = client->waitUntilFinished();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0] == "failed NSURLErrorDomain -999" || messages[0] == "failed Swift.CancellationError 1")
        << messages[0];
}

// A maker whose load stops the protocol as soon as it begins (as a client
// cancelling at once would), then waits to be cancelled.
class SelfStoppingMaker final : public RequestMakerType {
public:
    std::weak_ptr<URLProtocol> protocol;

    std::shared_ptr<URLSession> session() const override { return nullptr; }
    Async<URLSession::DataResult> data(URLRequest, URLSession::DataOptions, std::shared_ptr<URLSessionTaskDelegate>) override {
        if (auto stopping = protocol.lock()) stopping->stopLoading();
        co_await sleep(Duration::seconds(60));
        co_return URLSession::DataResult{};
    }
    Async<URLSession::DataResult> upload(URLRequest, std::vector<std::uint8_t>, std::shared_ptr<URLSessionTaskDelegate>) override {
        co_return URLSession::DataResult{};
    }
    Async<URLSession::DataResult> upload(URLRequest, URL, std::shared_ptr<URLSessionTaskDelegate>) override {
        co_return URLSession::DataResult{};
    }
    Async<ByteStream> bytes(URLRequest, std::shared_ptr<URLSessionTaskDelegate>) override { throw CancellationError(); }
    Async<ChunkStream> chunks(URLRequest) override { throw CancellationError(); }
    Async<URLSession::DownloadResult> download(URLRequest, std::shared_ptr<URLSessionTaskDelegate>) override {
        throw CancellationError();
    }
};

// The load may run before startLoading has kept its task: a stop then must
// still cancel it.
TEST(CertificatePinningURLProtocolTests, aStopThatComesWhileTheLoadStartsCancelsIt) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto maker = std::make_shared<SelfStoppingMaker>();
        auto client = std::make_shared<RecordingClient>();
        auto protocol = std::make_shared<CertificatePinningURLProtocol>(URLRequest(*URL::parse("https://h.example/")),
                                                                        client, maker);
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
    const auto first = provider.session();
    const auto otherPin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("other-ca")).at(0));
    const auto refusing = CertificatePinningURLProtocol::protocolClass(makerPinning(otherPin));
    const auto accepting = CertificatePinningURLProtocol::protocolClass(testRequestMaker());
    provider.registerURLProtocol(refusing);
    provider.registerURLProtocol(accepting);
    EXPECT_EQ(provider.registeredURLProtocols(), (std::vector<std::shared_ptr<const URLProtocolClass>>{refusing, accepting}));
    ASSERT_NE(provider.session(), first);
    EXPECT_EQ(provider.session()->configuration().protocolClasses,
              (std::vector<std::shared_ptr<const URLProtocolClass>>{refusing, accepting}));

    // The first class takes every request: the load is refused by its pins,
    // though the session itself trusts the server.
    const URLRequest request(*URL::parse(server.url("/bytes/4")));
    try {
        blockingWait(provider.session()->data(request));
        ADD_FAILURE() << "the load did not go through the handler";
    } catch (const Error& error) {
        EXPECT_EQ(describe(error.clone()), "APIClient.BaseAPI.InternalRequestError 1");
    }
    EXPECT_EQ(blockingWait(first->data(request)).data.size(), 4u);
}

}  // namespace certificate_pinning_url_protocol_tests
}  // namespace nvk
