#pragma once
// A local stand-in for the experimentation service, for tests, benchmarks
// and the demo: HTTPS on 127.0.0.1 with the build's test certificate
// authority, speaking the client's contract ("/v1/initialize",
// "/v1/rgstr"; see docs/architecture.md).
//
// Scripted values are answered to every initialize request (names hashed
// as the client expects); a delay or a failure status can be set for each
// call, a Retry-After and a body that trickles or never ends for event
// requests; every request body is recorded.

#include "LoopbackHTTPSServer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nvk::test {

// The body of the answers to event requests: a short JSON object, one byte
// every 0.4 s, or 64 KiB pieces without end (both until the client goes or
// the server stops).
enum class FakeStatsigAnswerBody { small, drip, endless };

class FakeStatsigServer {
public:
    FakeStatsigServer();
    ~FakeStatsigServer();
    FakeStatsigServer(const FakeStatsigServer&) = delete;
    FakeStatsigServer& operator=(const FakeStatsigServer&) = delete;

    // "https://127.0.0.1:<port>", no path: the API base of both calls.
    std::string baseURL() const;
    static std::string authorityFile();

    void setGate(const std::string& name, bool value, const std::string& ruleID = "rule");
    // valueJSON: the parameter object as JSON text.
    void setConfig(const std::string& name, const std::string& valueJSON, const std::string& ruleID = "rule");
    void setLayer(const std::string& name, const std::string& valueJSON, const std::string& allocatedExperiment = {},
                  const std::vector<std::string>& explicitParameters = {});
    void clearValues();
    void setEvaluationTime(std::int64_t millisecondsSince1970);

    void setInitializeDelay(std::chrono::milliseconds delay);
    void setEventDelay(std::chrono::milliseconds delay);
    // While held, event requests are received but not answered (nor
    // recorded) until released; the server's end releases them too.
    void holdEvents();
    void releaseEvents();
    // Waits (real time) until at least n event requests are being held.
    bool waitForHeldEventRequests(std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // 0: answer normally.
    void setInitializeFailureStatus(int status);
    // 0: answer normally; otherwise event requests are recorded and
    // answered with this status.
    void setEventFailureStatus(int status);
    // Sent with the answers to event requests when set.
    void setEventRetryAfter(std::optional<std::string> value);
    // Later event requests only: an answer under way keeps its body.
    void setEventAnswerBody(FakeStatsigAnswerBody body);
    // The answer's raw text instead of the scripted values (empty: scripted).
    void setInitializeBody(std::string body);

    // Request bodies as received, in order.
    std::vector<std::string> initializeRequests() const;
    std::vector<std::string> eventBatches() const;
    // The "STATSIG-API-KEY" of every request.
    std::vector<std::string> apiKeys() const;
    // Every event of every batch, as JSON text, in order.
    std::vector<std::string> events() const;
    // The events' names, in order.
    std::vector<std::string> eventNames() const;
    // Waits (real time) until at least n events or n initialize requests arrived.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForInitializeRequests(std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The answer the scripted values make.
    std::string initializeResponse() const;

private:
    struct State;
    void addRoutes(httplib::Server& server);

    std::shared_ptr<State> state_;
    // Last: stops before the state its handlers use goes.
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
