#pragma once
// A loopback stand-in for a telemetry service (log intake, crash-report
// ingestion): HTTPS on 127.0.0.1 with an ephemeral port and the build's
// test certificate, taking POST and PUT on any path and recording each
// request as it arrives (gzip bodies are recorded decompressed, with the
// Content-Encoding they came with). It answers 202 unless told otherwise:
// another status (503 for "down"), a Retry-After, or a delay before the
// answer, or an answer whose body comes a byte at a time or never ends.
// Shared by the unit tests and the installer's end-to-end tests.

#include "LoopbackHTTPSServer.h"

#include "nvk/JSON.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace nvk::test {

struct ReceivedTelemetryRequest {
    std::string method;
    std::string path;
    // Query parameters, decoded.
    std::multimap<std::string, std::string> query;
    // Header fields, names in lower case.
    std::multimap<std::string, std::string> headers;
    // The body as the service reads it (decompressed).
    std::string body;
    // The status it was answered with.
    int status = 0;

    // The first value of a header field (name in any case); empty when absent.
    std::string header(const std::string& name) const;
};

// The body of the answers: "{}", one byte every 0.4 s, or 64 KiB pieces
// without end (both until the client goes or the server stops).
enum class TelemetryAnswerBody { small, drip, endless };

class FakeTelemetryServer {
public:
    FakeTelemetryServer();
    FakeTelemetryServer(const FakeTelemetryServer&) = delete;
    FakeTelemetryServer& operator=(const FakeTelemetryServer&) = delete;

    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const { return server_.url(path); }
    // "127.0.0.1:<port>", for configuration that takes a host.
    std::string host() const { return server_.host(); }
    int port() const { return server_.port(); }

    // The answer to every later request.
    void setStatus(int status);
    void setRetryAfter(std::optional<int> seconds);
    // Held this long after the request is recorded, before the answer.
    void setDelay(std::chrono::milliseconds delay);
    // A Location header on every later answer (for redirects).
    void setLocation(std::optional<std::string> location);
    // Bodies (decompressed) longer than this are answered 413.
    void setMaxBodySize(std::optional<std::size_t> bytes);
    // Later requests only: an answer already under way keeps its body.
    void setAnswerBody(TelemetryAnswerBody body);

    std::vector<ReceivedTelemetryRequest> requests() const;
    std::size_t requestCount() const;
    // True once count requests arrived in all.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clear();

    // Every JSON value of the recorded bodies: the elements of a JSON array
    // body, a body that is one other JSON value, or one value per line of a
    // newline-separated body; what does not parse is skipped.
    std::vector<nlohmann::json> jsonItems() const;

    // The certificate authority that signed the server's certificate.
    static std::string authorityFile();
    // A loopback URL on which nothing listens (connections are refused).
    static std::string refusingURL(const std::string& path);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedTelemetryRequest> requests_;
    int status_ = 202;
    std::optional<int> retryAfter_;
    std::chrono::milliseconds delay_{0};
    std::optional<std::string> location_;
    std::optional<std::size_t> maxBodySize_;
    TelemetryAnswerBody answerBody_ = TelemetryAnswerBody::small;
    // Last: stops before the state its handlers use goes.
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
