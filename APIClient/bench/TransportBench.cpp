// The API client's transport against a loopback HTTPS fake:
// - 1 KiB GETs one after another through the request maker (pinned at the
//   root, delegate chain, pinning check) against raw libcurl on one reused
//   easy handle, in the same run; the goal is within 1.3 times;
// - new TLS connections a second (each GET closes its connection) pinned at
//   the root, pinned at the leaf and without pinning;
// - a six-component path template (goal under 2 microseconds).

#include "FakeAPIServer.h"
#include "GetsInOneTask.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/PathReplacingIdentifiers.h"
#include "nvk/RequestMaker.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using nvk::test::FakeAPIServer;

FakeAPIServer& transportFakeServer() {
    static auto* made = new FakeAPIServer("leaf-p256");
    return *made;
}

std::string pinOf(const std::string& certificate) {
    return *nvk::publicKeyHash(nvk::SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile(certificate)).at(0));
}

std::shared_ptr<nvk::GlobalURLSession> trustingSession() {
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    return std::make_shared<nvk::GlobalURLSession>(configuration);
}

nvk::RequestMaker makerPinning(const std::string& certificate) {
    return nvk::RequestMaker(trustingSession(), std::make_shared<const nvk::CertificatePinning>(
                                                    std::set<std::string>{pinOf(certificate)},
                                                    nvk::BackendEnvironment::production));
}

void requestMakerGets(benchmark::State& state) {
    auto maker = makerPinning("ca");
    const nvk::URLRequest request(*nvk::URL::parse(transportFakeServer().url("/bytes/1024")));
    for (auto _ : state) {
        auto result = nvk::blockingWait(maker.data(request, nullptr));
        if (result.data.size() != 1024) state.SkipWithError("short body");
    }
}
BENCHMARK(requestMakerGets)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same 10,000 GETs awaited one after another inside one task
// (GetsInOneTask.h).
void requestMakerGetsInOneTask(benchmark::State& state) {
    auto maker = makerPinning("ca");
    const nvk::URLRequest request(*nvk::URL::parse(transportFakeServer().url("/bytes/1024")));
    nvk::bench::timeGetsInOneTask(state, [&]() -> nvk::Async<bool> {
        auto result = co_await maker.data(request, nullptr);
        co_return result.data.size() == 1024;
    });
}
BENCHMARK(requestMakerGetsInOneTask)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t collectAnswer(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

void rawCurlGets(benchmark::State& state) {
    CURL* easy = curl_easy_init();
    const std::string url = transportFakeServer().url("/bytes/1024");
    const std::string authority = FakeAPIServer::authorityFile();
    size_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        received = 0;
        if (curl_easy_perform(easy) != CURLE_OK || received != 1024) state.SkipWithError("curl failed");
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(rawCurlGets)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each GET asks the server to close, so the next one makes a new TLS
// connection and answers a new challenge.
template <class Get>
void handshakes(benchmark::State& state, Get get) {
    nvk::URLRequest request(*nvk::URL::parse(transportFakeServer().url("/bytes/1")));
    request.setValue("close", "Connection");
    for (auto _ : state) get(request);
    state.counters["handshakes"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void handshakesPinnedAtRoot(benchmark::State& state) {
    auto maker = makerPinning("ca");
    handshakes(state, [&](const nvk::URLRequest& request) { nvk::blockingWait(maker.data(request, nullptr)); });
}
BENCHMARK(handshakesPinnedAtRoot)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void handshakesPinnedAtLeaf(benchmark::State& state) {
    auto maker = makerPinning("leaf-p256");
    handshakes(state, [&](const nvk::URLRequest& request) { nvk::blockingWait(maker.data(request, nullptr)); });
}
BENCHMARK(handshakesPinnedAtLeaf)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void handshakesUnpinned(benchmark::State& state) {
    auto session = trustingSession()->session();
    handshakes(state, [&](const nvk::URLRequest& request) { nvk::blockingWait(session->data(request)); });
}
BENCHMARK(handshakesUnpinned)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void pathTemplate(benchmark::State& state) {
    const auto url = *nvk::URL::parse("https://api.example/backend-api/accounts/12345/users/user-9f8e7d6c5b4a/settings");
    for (auto _ : state) benchmark::DoNotOptimize(nvk::pathReplacingIdentifiers(url));
}
BENCHMARK(pathTemplate);

}  // namespace
