#pragma once
// A loopback stand-in for the product-analytics service: the telemetry fake
// (HTTPS on 127.0.0.1, test certificate, every request recorded) read as
// the tracking API's batches. Shared by the client's tests, the back-end's
// tests, the start-up tests and the benchmarks.

#include "FakeTelemetryServer.h"

#include "nvk/JSON.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace nvk::test {

class FakeSegmentService {
public:
    // "127.0.0.1:<port>": the client's API host (the batches go to "/batch").
    std::string apiHost() const { return server_.host(); }
    // With a path after the host ("127.0.0.1:<port>/ces/v1").
    std::string apiHost(const std::string& path) const { return server_.host() + path; }

    // Every event of every batch, in arrival order.
    std::vector<nlohmann::json> events() const;
    // The track events of that name.
    std::vector<nlohmann::json> tracks(const std::string& name) const;
    // True once count events arrived in all.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const;

    FakeTelemetryServer& server() { return server_; }
    const FakeTelemetryServer& server() const { return server_; }

private:
    FakeTelemetryServer server_;
};

}  // namespace nvk::test
