#pragma once
// A process set up for the experimentation tests: the fake service, an
// environment pointing at it (in-memory user defaults, a fixed stable
// identifier, the main executor's virtual clock for the clients' timers),
// a URL session trusting the test authority, and recorded logs.

#include "nvk/MainExecutor.h"
#include "nvk/StatsigService.h"
#include "nvk/Task.h"

#include "FakeStatsigServer.h"
#include "RecordingSink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk::test_support {

struct StatsigHarnessOptions {
    // Replaces the fake's address (an unreachable host, say).
    std::optional<std::string> apiBase{};
    std::optional<std::string> sdkKey{};
};

class StatsigHarness {
public:
    explicit StatsigHarness(StatsigHarnessOptions options = {});
    ~StatsigHarness();
    StatsigHarness(const StatsigHarness&) = delete;
    StatsigHarness& operator=(const StatsigHarness&) = delete;

    static constexpr std::string_view kSDKKey = "client-0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

    // The container's service, given the session.
    std::shared_ptr<StatsigService> service() const;
    // Forgets the global client and every singleton, as a new launch would
    // (the user defaults stay).
    void relaunch();
    // Runs the main executor until done() (real time limit).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Runs an asynchronous operation to its end while pumping the main executor.
    void run(std::function<Async<void>()> operation) const;
    // Waits until the service queue has run what was submitted before.
    void drainServiceQueue() const;
    std::vector<std::string> messages(const std::string& kind) const;
    bool initialized() const;

    test::FakeStatsigServer server;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<UserDefaults> standardDefaults;
    std::shared_ptr<UserDefaults> serviceDefaults;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<const StatsigEnvironment> environment;
};

}  // namespace nvk::test_support
