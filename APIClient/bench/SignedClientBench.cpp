// The signed client against a loopback HTTPS fake: 10,000 1 KiB GETs one
// after another through AccountAgnosticAPI (header set, token, attestation
// cookie check, pinning, response classification, decoding) against raw
// libcurl on one reused easy handle sending the same headers, in the same
// run. Goal: within 1.5 times.

#include "FakeAPIServer.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Decoder.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/RequestMaker.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using nvk::test::FakeAPIServer;

FakeAPIServer& server() {
    static auto* made = new FakeAPIServer("leaf-p256");
    return *made;
}

struct Ok {
    bool ok = false;
    static Ok decode(nvk::Decoder& decoder) { return Ok{decoder.container().decode<bool>("ok")}; }
};

class FixedToken final : public nvk::TokenProviding {
public:
    nvk::Async<nvk::Token> token() override {
        co_return nvk::Token("access-1", "id", nvk::Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
    }
};

class Attestation final : public nvk::DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    nvk::Async<std::vector<std::uint8_t>> generateToken() override { co_return std::vector<std::uint8_t>{1, 2, 3}; }
};

std::shared_ptr<nvk::AccountAgnosticAPI> signedClient(std::shared_ptr<nvk::HTTPCookieStorage> cookies) {
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    configuration.httpCookieStorage = std::move(cookies);
    const auto pin = *nvk::publicKeyHash(nvk::SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("ca")).at(0));
    auto maker = std::make_shared<nvk::RequestMaker>(
        std::make_shared<nvk::GlobalURLSession>(configuration),
        std::make_shared<const nvk::CertificatePinning>(std::set<std::string>{pin}, nvk::BackendEnvironment::production));
    return nvk::AccountAgnosticAPI::make(maker, std::make_shared<FixedToken>(), *nvk::URL::parse(server().url("/backend-api")));
}

// One iteration of 10,000 GETs awaited inside one task; "us_per_get".
void accountAgnosticGets(benchmark::State& state) {
    constexpr int kGets = 10000;
    nvk::setDeviceAttestationProvider(std::make_shared<Attestation>());
    const auto client = signedClient(std::make_shared<nvk::HTTPCookieStorage>());
    const auto url = *nvk::URL::parse(server().url("/backend-api/guarded/bench"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool complete = nvk::blockingWait([&]() -> nvk::Async<bool> {
            for (int i = 0; i < kGets; ++i) {
                nvk::BaseAPI::RequestOptions options;
                const auto answer = co_await client->get<Ok>(url, std::move(options));
                if (!answer.ok) co_return false;
            }
            co_return true;
        }());
        if (!complete) state.SkipWithError("refused");
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.counters["us_per_get"] = took.count() / kGets;
    }
    nvk::setDeviceAttestationProvider(nullptr);
}
BENCHMARK(accountAgnosticGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t collect(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

size_t ignore(char*, size_t size, size_t count, void*) { return size * count; }

// The same answer with the same credentials: one attestation refresh for
// the cookie, then GETs on one handle.
void rawCurlSignedGets(benchmark::State& state) {
    constexpr int kGets = 10000;
    const std::string authority = FakeAPIServer::authorityFile();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    const std::string refresh = server().url("/backend-api/devicecheck");
    curl_easy_setopt(easy, CURLOPT_URL, refresh.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, R"({"device_token":"AQID"})");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ignore);
    curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    const std::string url = server().url("/backend-api/guarded/bench");
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer access-1");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    size_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kGets; ++i) {
            received = 0;
            if (curl_easy_perform(easy) != CURLE_OK || received != 1024) {
                state.SkipWithError("curl failed");
                break;
            }
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.counters["us_per_get"] = took.count() / kGets;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}
BENCHMARK(rawCurlSignedGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
