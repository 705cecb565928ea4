/*
 * Reads the requests recorded by a fake telemetry server as batches and flattens them into one
 * list of events, which tests filter by name or wait for.
 */
#include "FakeSegmentService.h"

#include <thread>

namespace nvk::test {

std::vector<nlohmann::json> FakeSegmentService::events() const {
    std::vector<nlohmann::json> result;
    for (const auto& item : server_.jsonItems()) {
        // Bodies without a batch array are skipped rather than treated as errors.
        if (!item.is_object() || !item.contains("batch") || !item["batch"].is_array()) continue;
        for (const auto& event : item["batch"]) result.push_back(event);
    }
    return result;
}

std::vector<nlohmann::json> FakeSegmentService::tracks(const std::string& name) const {
    std::vector<nlohmann::json> result;
    for (auto& event : events()) {
        if (event.value("type", "") == "track" && event.value("event", "") == name) result.push_back(std::move(event));
    }
    return result;
}

bool FakeSegmentService::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (events().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Waits for one more request in short steps, then counts again, as one batch can hold
        // several events.
        server_.waitForRequests(server_.requestCount() + 1, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace nvk::test
