// The signed client against a loopback HTTPS fake: 10,000 1 KiB GETs one
// after another through AccountAgnosticAPI (header set, token, attestation
// cookie check, pinning, response classification, decoding) against raw
// libcurl on one reused easy handle sending the same headers (the same
// request bytes, so the fake server does the same work for both), in the
// same run. Goal: within 1.5 times.

#include "FakeAPIServer.h"
#include "GetsInOneTask.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AppSessionID.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Decoder.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/RequestHeaders.h"
#include "nvk/RequestMaker.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using nvk::test::FakeAPIServer;

// The server starts on the first call and is never deleted, so no destructor runs at exit. The
// loopback benchmarks share this one instance, and its url() gives each of them the same host.
FakeAPIServer& signedClientFakeServer() {
    static auto* made = new FakeAPIServer("leaf-p256");
    return *made;
}

// Decodes just the flag that the benchmarks check. The padding that brings the body to 1 KiB is
// never asked for.
struct Ok {
    bool ok = false;
    static Ok decode(nvk::Decoder& decoder) { return Ok{decoder.container().decode<bool>("ok")}; }
};

// Answers without suspending, so a GET's token step involves no network. The text "access-1" is
// repeated by hand in the Authorization headers of requestMakerSignedShapeGets and
// rawCurlSignedGets; change all three together, or the requests stop matching.
class FixedToken final : public nvk::TokenProviding {
public:
    nvk::Async<nvk::Token> token() override {
        // The expiry is counted from each call, so a token is always handed out with a full hour
        // left, however long the run takes.
        co_return nvk::Token("access-1", "id", nvk::Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
    }
};

// The bytes 1, 2, 3 are "AQID" in Base64, the device_token that rawCurlSignedGets posts, so both
// sides present the same attestation.
class Attestation final : public nvk::DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    nvk::Async<std::vector<std::uint8_t>> generateToken() override { co_return std::vector<std::uint8_t>{1, 2, 3}; }
};

// The cookie store comes from the caller, so that a second session can be given the same store and
// send the attestation cookie this client fetched.
std::shared_ptr<nvk::AccountAgnosticAPI> signedClient(std::shared_ptr<nvk::HTTPCookieStorage> cookies) {
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    // The fake's certificate chains to the test authority, which the system does not know; without
    // this line the TLS handshake would fail before pinning matters.
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    configuration.httpCookieStorage = std::move(cookies);
    // The pin is the hash of the authority's key, not the leaf's, so the leaf can be exchanged
    // without touching this line. at(0) throws if the file holds no certificate.
    const auto pin = *nvk::publicKeyHash(nvk::SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("ca")).at(0));
    auto maker = std::make_shared<nvk::RequestMaker>(
        std::make_shared<nvk::GlobalURLSession>(configuration),
        std::make_shared<const nvk::CertificatePinning>(std::set<std::string>{pin}, nvk::BackendEnvironment::production));
    return nvk::AccountAgnosticAPI::make(maker, std::make_shared<FixedToken>(), *nvk::URL::parse(signedClientFakeServer().url("/backend-api")));
}

// 10,000 GETs awaited one after another inside one task (GetsInOneTask.h).
void accountAgnosticGets(benchmark::State& state) {
    // The provider is process-wide. It has to be in place before the first GET, which needs the
    // attestation cookie, and it is cleared at the end so that later benchmarks don't inherit it.
    nvk::setDeviceAttestationProvider(std::make_shared<Attestation>());
    // The store starts empty, so the first timed GET also pays for the attestation refresh; spread
    // over 10,000 GETs, that cost hardly shows in us_per_get.
    const auto client = signedClient(std::make_shared<nvk::HTTPCookieStorage>());
    const auto url = *nvk::URL::parse(signedClientFakeServer().url("/backend-api/guarded/bench"));
    // The lambda captures client and url by reference. That holds because timeGetsInOneTask blocks
    // until its task has finished, while both are still in scope.
    nvk::bench::timeGetsInOneTask(state, [&]() -> nvk::Async<bool> {
        nvk::BaseAPI::RequestOptions options;
        co_return (co_await client->get<Ok>(url, std::move(options))).ok;
    });
    nvk::setDeviceAttestationProvider(nullptr);
}
// One iteration is enough, as it already makes 10,000 GETs. Real time is used because the
// benchmark's thread mostly waits, and its CPU time would leave that out.
BENCHMARK(accountAgnosticGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request maker alone sending the signed client's request (same
// headers, the attestation cookie from the session's store): the transport's
// share of the signed GET. A diagnostic, not part of the goal.
void requestMakerSignedShapeGets(benchmark::State& state) {
    nvk::setDeviceAttestationProvider(std::make_shared<Attestation>());
    // Kept in a variable because two sessions use it: the signed client's, which fills it below,
    // and the one whose transport is timed.
    auto cookies = std::make_shared<nvk::HTTPCookieStorage>();
    const auto client = signedClient(cookies);
    const auto url = *nvk::URL::parse(signedClientFakeServer().url("/backend-api/guarded/bench"));
    // One signed GET fetches the cookie.
    nvk::blockingWait([&]() -> nvk::Async<void> {
        nvk::BaseAPI::RequestOptions options;
        co_await client->get<Ok>(url, std::move(options));
    }());
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    configuration.httpCookieStorage = cookies;
    const auto pin = *nvk::publicKeyHash(nvk::SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("ca")).at(0));
    nvk::RequestMaker maker(std::make_shared<nvk::GlobalURLSession>(configuration),
                            std::make_shared<const nvk::CertificatePinning>(std::set<std::string>{pin}, nvk::BackendEnvironment::production));
    // Built once, outside the timing, so that putting the headers together does not count towards
    // the transport's share.
    nvk::URLRequest request(url);
    for (const auto& [name, value] : nvk::defaultHeaders()) request.setValue(value, name);
    request.setValue("Bearer access-1", "Authorization");
    request.setValue("application/json", "Content-Type");
    request.setValue(nvk::appSessionID()(), "NVK-APP-SID");
    nvk::bench::timeGetsInOneTask(state, [&]() -> nvk::Async<bool> {
        auto result = co_await maker.data(request, nullptr);
        // Nothing is decoded here; the length alone tells the expected 1,024-byte answer from
        // another one, and a mismatch ends the run with an error.
        co_return result.data.size() == 1024;
    });
    nvk::setDeviceAttestationProvider(nullptr);
}
BENCHMARK(requestMakerSignedShapeGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A maker that answers every data request at once, in memory, as the fake
// answers the guarded path: what the client itself costs per GET.
class AnsweringMaker final : public nvk::RequestMakerType {
public:
    // The inner maker never sends anything. It is there to supply session(), and with it a real
    // session configured with the benchmark's cookie store.
    explicit AnsweringMaker(std::shared_ptr<nvk::RequestMakerType> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<nvk::URLSession> session() const override { return inner_->session(); }
    nvk::Async<nvk::URLSession::DataResult> data(nvk::URLRequest request, nvk::URLSession::DataOptions,
                                                 std::shared_ptr<nvk::URLSessionTaskDelegate>) override {
        // The text before the padding is 18 bytes and the text after it 2, so 18 + 1004 + 2 =
        // 1024, the size the loopback benchmarks check for. The string is built once; each answer
        // copies it into a fresh vector.
        static const std::string body = R"({"ok":true,"pad":")" + std::string(1004, 'a') + R"("})";
        auto response = std::make_shared<const nvk::HTTPURLResponse>(
            request.url, 200, nvk::HTTPURLResponse::HeaderFields{{"Content-Type", "application/json"}});
        co_return nvk::URLSession::DataResult{std::vector<std::uint8_t>(body.begin(), body.end()), std::move(response)};
    }
    nvk::Async<nvk::URLSession::DataResult> upload(nvk::URLRequest, std::vector<std::uint8_t>,
                                                   std::shared_ptr<nvk::URLSessionTaskDelegate>) override {
        // With no co_return in the body this is a plain function, so it throws at the call itself
        // and not when the result is awaited. The same goes for the other unused methods below.
        throw std::logic_error("not used");
    }
    nvk::Async<nvk::URLSession::DataResult> upload(nvk::URLRequest, nvk::URL, std::shared_ptr<nvk::URLSessionTaskDelegate>) override {
        throw std::logic_error("not used");
    }
    nvk::Async<ByteStream> bytes(nvk::URLRequest, std::shared_ptr<nvk::URLSessionTaskDelegate>) override {
        throw std::logic_error("not used");
    }
    nvk::Async<ChunkStream> chunks(nvk::URLRequest) override { throw std::logic_error("not used"); }
    nvk::Async<nvk::URLSession::DownloadResult> download(nvk::URLRequest, std::shared_ptr<nvk::URLSessionTaskDelegate>) override {
        throw std::logic_error("not used");
    }

private:
    std::shared_ptr<nvk::RequestMakerType> inner_;
};

// The signed client's own work per GET (header set, token, attestation
// cookie check, classification, decoding), with no transfer: a diagnostic
// beside the goal above, not part of it.
void accountAgnosticGetsInMemory(benchmark::State& state) {
    nvk::setDeviceAttestationProvider(std::make_shared<Attestation>());
    auto cookies = std::make_shared<nvk::HTTPCookieStorage>();
    const auto base = *nvk::URL::parse("https://api.example.test/backend-api");
    // The cookie is put in by hand because AnsweringMaker's answers carry no Set-Cookie header, so
    // a refresh could not supply it. Secure needs the https base, Path=/ covers the GET's path,
    // and 86,400 seconds, one day, outlast the run.
    cookies->setCookies({"_devicecheck=dc-1; Max-Age=86400; Path=/; Secure; HttpOnly"}, base,
                        nvk::Date(std::chrono::system_clock::now()));
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.httpCookieStorage = std::move(cookies);
    auto maker = std::make_shared<AnsweringMaker>(std::make_shared<nvk::RequestMaker>(
        std::make_shared<nvk::GlobalURLSession>(configuration), nvk::CertificatePinning::shared()));
    const auto client = nvk::AccountAgnosticAPI::make(maker, std::make_shared<FixedToken>(), base);
    const auto url = *nvk::URL::parse("https://api.example.test/backend-api/guarded/bench");
    nvk::bench::timeGetsInOneTask(state, [&]() -> nvk::Async<bool> {
        nvk::BaseAPI::RequestOptions options;
        co_return (co_await client->get<Ok>(url, std::move(options))).ok;
    });
    nvk::setDeviceAttestationProvider(nullptr);
}
BENCHMARK(accountAgnosticGetsInMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t collectSignedAnswer(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += size * count;
    // libcurl takes any other return value as a write error and aborts the transfer, so the full
    // size is reported although the bytes are only counted.
    return size * count;
}

// Without a write callback libcurl would print the refresh answer to standard output, in the
// middle of the benchmark's report.
size_t ignoreRefreshAnswer(char*, size_t size, size_t count, void*) { return size * count; }

// The same answer with the same credentials and header set: one attestation
// refresh for the cookie, then GETs on one handle.
void rawCurlSignedGets(benchmark::State& state) {
    constexpr int kGets = nvk::bench::kGetsInOneTask;
    const std::string authority = FakeAPIServer::authorityFile();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_CAINFO, authority.c_str());
    // Switches on the handle's cookie engine. It must come before the refresh, so that the cookie
    // from that answer is kept and sent with each GET.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    const std::string refresh = signedClientFakeServer().url("/backend-api/devicecheck");
    curl_easy_setopt(easy, CURLOPT_URL, refresh.c_str());
    // Setting a body also turns the request into a POST. libcurl keeps only the pointer, which a
    // string literal satisfies for as long as the handle lives.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, R"({"device_token":"AQID"})");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ignoreRefreshAnswer);
    // Runs before the timed loop, so neither the refresh nor the connection it opens on this
    // handle counts in the figure.
    curl_easy_perform(easy);
    // Undoes the POST mode left by the refresh; otherwise the timed requests would be POSTs too.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    const std::string url = signedClientFakeServer().url("/backend-api/guarded/bench");
    // curl_slist_append copies its text, so the temporary strings passed below may die at once.
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer access-1");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // The client's own headers, built once here.
    for (const auto& [name, value] : nvk::defaultHeaders()) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, ("NVK-APP-SID: " + nvk::appSessionID()()).c_str());
    size_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The handle refers to this list without copying it, so the list may be freed only after the
    // last transfer.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectSignedAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kGets; ++i) {
            // The callback adds to the count, so without this reset the second GET would end at
            // 2,048 and fail the check.
            received = 0;
            if (curl_easy_perform(easy) != CURLE_OK || received != 1024) {
                state.SkipWithError("curl failed");
                break;
            }
        }
        // The same figure as in timeGetsInOneTask, so the two can be compared directly: 1.5
        // seconds for 10,000 GETs gives 150 microseconds each.
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.counters["us_per_get"] = took.count() / kGets;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}
BENCHMARK(rawCurlSignedGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
