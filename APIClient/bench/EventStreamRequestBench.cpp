// The streamed request's whole path on loopback HTTPS, as a caller of the
// event-stream requests sees it: a 64 MB event stream of "delta" events
// (an "add" of a fresh message, then 99 "append"s to its text, again and
// again), each event a line "event: delta", a "data:" line of about 80
// bytes and a blank line, then the done marker; served from memory in
// 64 KiB pieces.
// - lines: the request through BaseAPI, the request maker and the URL
//   session, the body cut into lines and each line classified in place
//   (submitEventStream, read as the message assembly reads it); the goal
//   is at least 300 MB/s;
// - owned lines: the same, each line an owned EventSourceLine, as a
//   caller of next() holds it;
// - bytes: the same request's body read as the pieces the session hands
//   over (BaseAPI::sendByteStream), not cut: what the line path adds to;
// - messages: the same request assembled into messages (streamEvents):
//   each delta patched into its channel's document, decoded as a JSONValue
//   and given its parsing context;
// - raw libcurl reading the same body from the same server on one easy
//   handle, in the same run.

#include "LoopbackHTTPSServer.h"
#include "QuietLogsAndMetrics.h"
#include "nvk/BaseAPIEventStream.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/RequestMaker.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr std::size_t kStreamSize = 64 * 1000 * 1000;
constexpr std::size_t kServedPiece = 64 * 1024;
constexpr int kDeltasPerMessage = 100;

const std::string& eventStreamBody() {
    static const std::string text = [] {
        std::string all;
        all.reserve(kStreamSize + 256);
        for (std::size_t i = 0; all.size() < kStreamSize; ++i) {
            if (i % kDeltasPerMessage == 0) {
                all += "event: delta\ndata: {\"c\":0,\"o\":\"add\",\"p\":\"/message\",\"v\":{\"id\":\"m" + std::to_string(i) +
                       "\",\"text\":\"\"}}\n\n";
            } else {
                all += "event: delta\ndata: {\"o\":\"append\",\"p\":\"/message/text\",\"v\":\"lorem ipsum dolor sit amet, "
                       "consectetur\"}\n\n";
            }
        }
        // A stream that ends without it counts as cut off.
        all += "data: [DONE]\n\n";
        return all;
    }();
    return text;
}

nvk::test::LoopbackHTTPSServer& eventStreamServer() {
    static auto* made = new nvk::test::LoopbackHTTPSServer([](httplib::Server& routes) {
        routes.Get("/events", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [](std::size_t offset, httplib::DataSink& sink) {
                const auto& text = eventStreamBody();
                if (offset >= text.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(text.data() + offset, std::min(kServedPiece, text.size() - offset));
            });
        });
    });
    return *made;
}

class BenchClient final : public nvk::BaseAPI {
public:
    explicit BenchClient(std::shared_ptr<nvk::RequestMakerType> maker) : BaseAPI(std::move(maker)) {}
};

std::shared_ptr<BenchClient> client() {
    nvk::bench::quietLogsAndMetrics();
    auto configuration = nvk::makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = nvk::test::LoopbackHTTPSServer::authorityFile();
    // Pinned at the root, as the clients are.
    const auto pin = *nvk::publicKeyHash(
        nvk::SecCertificate::allFromPEMFile(nvk::test::LoopbackHTTPSServer::certificateDirectory() + "/ca.pem").at(0));
    return std::make_shared<BenchClient>(std::make_shared<nvk::RequestMaker>(
        std::make_shared<nvk::GlobalURLSession>(configuration),
        std::make_shared<const nvk::CertificatePinning>(std::set<std::string>{pin}, nvk::BackendEnvironment::production)));
}

nvk::URL eventsURL() { return *nvk::URL::parse(eventStreamServer().url("/events")); }

nvk::EventStreamOptions streamOptions() {
    nvk::EventStreamOptions options;
    options.timeout = nvk::Duration::seconds(120);
    options.retryPolicy = nvk::BaseAPI::RetryPolicy::none;
    return options;
}

template <bool owned>
void streamedLines(benchmark::State& state) {
    auto api = client();
    for (auto _ : state) {
        const std::size_t lines = nvk::blockingWait([&]() -> nvk::Async<std::size_t> {
            auto options = streamOptions();
            auto request = nvk::makeEventStreamRequest(eventsURL(), nvk::BaseAPI::Method::get, options, std::nullopt);
            auto sequence = co_await nvk::submitEventStream(*api, std::move(request), options);
            std::size_t count = 0;
            auto it = sequence.makeAsyncIterator();
            if constexpr (owned) {
                while (auto line = co_await it.next()) count += line->content().index() == 1;
            } else {
                while (auto line = co_await it.nextView()) count += line->kind() == nvk::EventSourceLineView::Kind::data;
            }
            co_return count;
        }());
        if (lines == 0) state.SkipWithError("no data lines");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * eventStreamBody().size()));
}
BENCHMARK(streamedLines<false>)->Name("streamedLines")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(streamedLines<true>)->Name("streamedOwnedLines")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void streamedBytes(benchmark::State& state) {
    auto api = client();
    std::size_t pieces = 0;
    for (auto _ : state) {
        const std::size_t bytes = nvk::blockingWait([&]() -> nvk::Async<std::size_t> {
            auto options = streamOptions();
            auto request = nvk::makeEventStreamRequest(eventsURL(), nvk::BaseAPI::Method::get, options, std::nullopt);
            // Named first: GCC 12 destroys a temporary in an awaited call
            // twice.
            nvk::BaseAPI::RequestOptions sendOptions{.retryPolicy = options.retryPolicy};
            auto contentType = nvk::BaseAPI::ContentType::json();
            auto response = co_await api->sendByteStream(std::move(request), std::move(contentType), std::move(sendOptions));
            std::size_t count = 0;
            auto it = response.bytes.makeAsyncIterator();
            while (auto chunk = co_await it.next()) {
                count += chunk->size();
                ++pieces;
            }
            co_return count;
        }());
        if (bytes != eventStreamBody().size()) state.SkipWithError("body cut short");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * eventStreamBody().size()));
    state.counters["piece"] = static_cast<double>(state.iterations() * eventStreamBody().size()) / static_cast<double>(pieces);
}
BENCHMARK(streamedBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void streamedMessages(benchmark::State& state) {
    auto api = client();
    std::size_t messages = 0;
    for (auto _ : state) {
        messages += nvk::blockingWait([&]() -> nvk::Async<std::size_t> {
            auto stream = co_await nvk::streamEvents<nvk::JSONValue>(*api, eventsURL(), nvk::BaseAPI::Method::get,
                                                                     streamOptions());
            std::size_t count = 0;
            auto it = stream.makeAsyncIterator();
            while (auto message = co_await it.next()) ++count;
            co_return count;
        }());
    }
    if (messages == 0) state.SkipWithError("no messages");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * eventStreamBody().size()));
    state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(streamedMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

size_t count(char*, size_t size, size_t items, void* user) {
    *static_cast<size_t*>(user) += size * items;
    return size * items;
}

void rawCurl(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    CURL* easy = curl_easy_init();
    const std::string url = eventStreamServer().url("/events");
    const std::string authority = nvk::test::LoopbackHTTPSServer::authorityFile();
    size_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &count);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        received = 0;
        if (curl_easy_perform(easy) != CURLE_OK || received != eventStreamBody().size()) state.SkipWithError("curl failed");
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * eventStreamBody().size()));
}
BENCHMARK(rawCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
