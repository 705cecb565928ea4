/*
 * Builds and tears down the process-wide state the experimentation tests run against, and drives
 * the main executor by hand. The constructor registers one shared environment, from which the
 * service is later resolved; the pumping helpers then let clients make progress, because nothing
 * else here runs the main executor. Since the client, container, clock and log are global, one
 * harness should live at a time.
 */
#include "StatsigTestSupport.h"

#include "nvk/BlockingWait.h"
#include "nvk/Container.h"
#include "nvk/URLSession.h"

#include <future>

namespace nvk::test_support {

StatsigHarness::StatsigHarness(StatsigHarnessOptions options) {
    Log::configure({std::make_shared<RecordingLoggerType>("A", journal)}, {}, {});
    MainExecutor::shared().useVirtualClock();
    standardDefaults = UserDefaults::make("standard", std::nullopt);
    serviceDefaults = UserDefaults::make("com.norvik.chat.StatsigService", std::nullopt);
    URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.extraCertificateAuthorityFile = test::FakeStatsigServer::authorityFile();
    session = URLSession::make(configuration);
    auto env = std::make_shared<StatsigEnvironment>();
    env->sdkKey = options.sdkKey.value_or(std::string(kSDKKey));
    env->apiBase = URL::parse(options.apiBase.value_or(server.baseURL()));
    env->standardDefaults = standardDefaults;
    env->serviceDefaults = serviceDefaults;
    env->stableID = [] { return std::string("stable-device-id"); };
    env->clientScheduler = ExecutorRef(MainExecutor::shared());
    environment = env;
    // Each resolution returns the same object, so the service sees exactly the defaults and server
    // address that the harness exposes to the test.
    statsigEnvironment().registerFactory([env] { return std::shared_ptr<const StatsigEnvironment>(env); });
}

// The client is shut down first, while the environment is still registered. Work left on the main
// executor runs last, and the fake server outlives all of it because members are destroyed after
// this body.
StatsigHarness::~StatsigHarness() {
    Statsig::shutdownAndReset();
    statsigEnvironment().reset();
    ContainerManager::resetSingletons();
    MainExecutor::shared().runUntilIdle();
}

std::shared_ptr<StatsigService> StatsigHarness::service() const {
    auto statsig = statsigService()();
    statsig->useURLSession(session);
    return statsig;
}

// Leaves the environment's registration alone, unlike the destructor, so the next service() starts
// over on the same defaults.
void StatsigHarness::relaunch() {
    Statsig::shutdownAndReset();
    ContainerManager::resetSingletons();
}

bool StatsigHarness::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    // Things outside the executor (the fake service) do not wake it: poll.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done() is checked before the deadline, so a condition that already holds succeeds even with
    // a zero limit. The deadline uses the steady clock, which the executor's virtual clock does
    // not move.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainExecutor::shared().runUntil(done, Duration::milliseconds(10));
    }
    return true;
}

void StatsigHarness::run(std::function<Async<void>()> operation) const {
    Task<void> task(TaskOptions{.executor = ExecutorRef(MainExecutor::shared())}, std::move(operation));
    pumpUntil([&] { return task.isFinished(); });
    MainExecutor::shared().runUntilIdle();
    if (task.isFinished()) {
        // Awaiting the finished task again brings its exception to the caller. This is skipped for
        // an unfinished task, where the blocking wait could hang because nobody pumps the main
        // executor meanwhile.
        Task<void> rethrow(TaskOptions{}, [task]() -> Async<void> { co_await task.value(); });
        blockingWait(rethrow);
    }
}

// Submits a marker block and waits for it to run. Calling this from the service queue itself would
// block the very queue that has to run the marker.
void StatsigHarness::drainServiceQueue() const {
    std::promise<void> drained;
    statsigServiceQueue().async([&drained] { drained.set_value(); });
    drained.get_future().wait();
}

std::vector<std::string> StatsigHarness::messages(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const auto& event : journal->events(kind)) texts.push_back(event.message);
    return texts;
}

bool StatsigHarness::initialized() const {
    // With no global client, as after relaunch(), the answer is false.
    auto client = Statsig::client();
    return client && client->isInitialized();
}

}  // namespace nvk::test_support
