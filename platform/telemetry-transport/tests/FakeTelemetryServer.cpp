/*
 * Records POST and PUT requests in memory and answers them from settings that a test may change
 * while the server runs. The handler builds a record of the request, then under one mutex picks
 * the status, stores the record and copies the remaining settings; waiting and answering happen
 * after the mutex is released. Setters and readers take the same mutex, and a condition variable
 * wakes tests that wait for a number of requests. Since a request is recorded before its answer
 * starts, a test can go on while that answer is still held back.
 */
#include "FakeTelemetryServer.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace nvk::test {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Tries the body as one JSON document first and falls back to lines only when that fails: two
// objects on two lines are no single document, so they come out as two values. An empty array adds
// nothing.
void appendJSONItems(const std::string& body, std::vector<nlohmann::json>& out) {
    // The false argument turns exceptions off; a parse error gives a discarded value instead.
    auto whole = nlohmann::json::parse(body, nullptr, false);
    if (!whole.is_discarded()) {
        if (whole.is_array()) {
            for (auto& element : whole) out.push_back(std::move(element));
        } else {
            out.push_back(std::move(whole));
        }
        return;
    }
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_discarded()) out.push_back(std::move(value));
    }
}

}  // namespace

std::string ReceivedTelemetryRequest::header(const std::string& name) const {
    // handle() stores the names in lower case, so the lookup has to fold its argument the same
    // way.
    const auto found = headers.find(lowercased(name));
    return found == headers.end() ? std::string() : found->second;
}

FakeTelemetryServer::FakeTelemetryServer()
    : server_([this](httplib::Server& server) {
          // The handler captures this, which is one reason the class must not be copied or moved.
          const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
              handle(request, response);
          };
          server.Post(".*", handler);
          server.Put(".*", handler);
      }) {}

void FakeTelemetryServer::handle(const httplib::Request& request, httplib::Response& response) {
    ReceivedTelemetryRequest received;
    received.method = request.method;
    received.path = request.path;
    // Emplacing into a multimap keeps repeated parameters and headers side by side.
    for (const auto& [name, value] : request.params) received.query.emplace(name, value);
    for (const auto& [name, value] : request.headers) received.headers.emplace(lowercased(name), value);
    received.body = request.body;
    std::unique_lock lock(mutex_);
    const bool tooLarge = maxBodySize_ && received.body.size() > *maxBodySize_;
    // The size limit wins over the configured status. With a limit of 200, a body of 201 bytes
    // gets 413 and one of 200 bytes gets status_.
    const int status = tooLarge ? 413 : status_;
    received.status = status;
    requests_.push_back(std::move(received));
    // Copied under the same lock that stores the record, so a setter called once the request is
    // visible changes later answers only.
    const auto retryAfter = retryAfter_;
    const auto location = location_;
    const auto delay = delay_;
    const auto answerBody = answerBody_;
    // Released before the delay, or setters, readers and other requests would be held up for as
    // long as this answer.
    lock.unlock();
    changed_.notify_all();
    if (delay.count() > 0) server_.sleepUnlessStopped(delay);
    response.status = status;
    if (retryAfter) response.set_header("Retry-After", std::to_string(*retryAfter));
    // Sent with whatever status was chosen, 202 and 413 included.
    if (location) response.set_header("Location", *location);
    switch (answerBody) {
        case TelemetryAnswerBody::small: response.set_content("{}", "application/json"); break;
        case TelemetryAnswerBody::drip:
            // The provider never marks the body as done, so the answer ends only when the provider
            // returns false or the connection goes.
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                server_.sleepUnlessStopped(std::chrono::milliseconds(400));
                return !server_.isStopping() && sink.write(" ", 1);
            });
            break;
        case TelemetryAnswerBody::endless:
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string piece(64 * 1024, ' ');
                return !server_.isStopping() && sink.write(piece.data(), piece.size());
            });
            break;
    }
}

void FakeTelemetryServer::setStatus(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void FakeTelemetryServer::setRetryAfter(std::optional<int> seconds) {
    std::lock_guard lock(mutex_);
    retryAfter_ = seconds;
}

void FakeTelemetryServer::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void FakeTelemetryServer::setLocation(std::optional<std::string> location) {
    std::lock_guard lock(mutex_);
    location_ = std::move(location);
}

void FakeTelemetryServer::setMaxBodySize(std::optional<std::size_t> bytes) {
    std::lock_guard lock(mutex_);
    maxBodySize_ = bytes;
}

void FakeTelemetryServer::setAnswerBody(TelemetryAnswerBody body) {
    std::lock_guard lock(mutex_);
    answerBody_ = body;
}

// Returns a copy, so callers can walk it while further requests arrive.
std::vector<ReceivedTelemetryRequest> FakeTelemetryServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeTelemetryServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts all requests since construction or the last clear(), not just new ones, so it returns at
// once if enough are already there.
bool FakeTelemetryServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Drops the records only; status, delay and the other settings stay.
void FakeTelemetryServer::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Refused requests count too: an item sent twice because of a retry appears twice.
std::vector<nlohmann::json> FakeTelemetryServer::jsonItems() const {
    std::vector<nlohmann::json> items;
    for (const auto& request : requests()) appendJSONItems(request.body, items);
    return items;
}

std::string FakeTelemetryServer::authorityFile() { return LoopbackHTTPSServer::authorityFile(); }

std::string FakeTelemetryServer::refusingURL(const std::string& path) {
    // A port the kernel handed out and nobody listens on any more.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel choose a free one; getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Used when any of the socket calls fails.
    int port = 9;
    if (descriptor >= 0 && ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (descriptor >= 0) ::close(descriptor);
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace nvk::test
