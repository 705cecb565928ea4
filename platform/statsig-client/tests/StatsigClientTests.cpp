#include "nvk/MainExecutor.h"
#include "nvk/StatsigClient.h"
#include "nvk/UserDefaults.h"
#include "nvk/URLSession.h"

#include "FakeStatsigServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace statsig_client_tests {

using namespace nvk;
using namespace std::chrono_literals;

constexpr const char* kSDKKey = "client-key";
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Completions counted and their errors kept; shared, so that a late
// completion never touches a finished test's stack.
struct Completions : std::enable_shared_from_this<Completions> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ErrorPtr> errors;

    StatsigClient::Completion completion() {
        return [self = shared_from_this()](ErrorPtr error) {
            std::lock_guard lock(self->mutex);
            self->errors.push_back(std::move(error));
            self->changed.notify_all();
        };
    }
    bool waitFor(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return errors.size() >= n; });
    }
    std::vector<ErrorPtr> received() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

class StatsigClientTests : public ::testing::Test {
protected:
    StatsigOptions options(std::shared_ptr<StatsigStorageProvider> provider = nullptr) {
        StatsigOptions made;
        made.initializationAPI = URL::parse(server.baseURL());
        made.eventLoggingAPI = URL::parse(server.baseURL());
        made.urlSession = session;
        made.userDefaults = defaults;
        made.storageProvider = std::move(provider);
        made.overrideStableID = "stable";
        made.initTimeout = Duration::seconds(10);
        return made;
    }
    static StatsigUser user(std::string id) {
        StatsigUser made;
        made.userID = std::move(id);
        return made;
    }

    test::FakeStatsigServer server;
    std::shared_ptr<URLSession> session = [] {
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = test::FakeStatsigServer::authorityFile();
        return URLSession::make(configuration);
    }();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::make("statsig-client-tests", std::nullopt);
    std::shared_ptr<Completions> completions = std::make_shared<Completions>();
};

// Texts from callers may hold invalid UTF-8 anywhere (a file name in a
// property is enough): it is replaced, and the batches after it still go.
TEST_F(StatsigClientTests, InvalidUTF8InAnEventNeverStopsTheBatchesAfterIt) {
    struct Case {
        const char* what;
        std::function<void(StatsigClient&)> log;
    };
    const Case cases[] = {
        {"name", [](StatsigClient& c) { c.logEvent("opened \xFF"); }},
        {"metadata value",
         [](StatsigClient& c) { c.logEvent("opened", std::nullopt, StatsigClient::Metadata{{"file", "r\xC3(.txt"}}); }},
        {"metadata key",
         [](StatsigClient& c) { c.logEvent("opened", std::nullopt, StatsigClient::Metadata{{"\xE2\x82", "x"}}); }},
        {"text value", [](StatsigClient& c) { c.logEvent("opened", StatsigClient::EventValue(std::string("\xFE"))); }},
        {"event user", [](StatsigClient& c) { c.logEvent("opened", std::nullopt, std::nullopt, user("u\xC0\xAF")); }},
        {"exposure", [](StatsigClient& c) { (void)c.checkGate("gate \xF8\x88\x80\x80\x80"); }},
    };
    // One batch per event: a batch that stopped the sending would hold up
    // every row after it.
    auto made = options();
    made.eventBatchSize = 1;
    auto client = StatsigClient::make(kSDKKey, user("u"), made);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = server.eventNames().size();
        c.log(*client);
        client->logEvent(std::string("after ") + c.what);
        EXPECT_TRUE(client->flush(std::chrono::milliseconds(10'000)));
        ASSERT_TRUE(server.waitForEvents(before + 2));
        const auto events = server.events();
        EXPECT_NE(events[before].find(kReplacement), std::string::npos) << events[before];
        EXPECT_EQ(server.eventNames()[before + 1], std::string("after ") + c.what);
    }
    client->shutdown();
}

// The user's texts go into the initialize request: invalid UTF-8 there is
// replaced, nothing throws to the caller, and each call completes once.
TEST_F(StatsigClientTests, InvalidUTF8InTheUserNeverThrowsAndEachCallCompletesOnce) {
    struct Case {
        const char* what;
        std::function<void(StatsigUser&)> spoil;
    };
    const Case cases[] = {
        {"user ID", [](StatsigUser& u) { u.userID = "u\xFF"; }},
        {"e-mail", [](StatsigUser& u) { u.email = "a\xC3@b.example"; }},
        {"custom field", [](StatsigUser& u) { u.custom["file"] = std::string("\xED\xA0\x80.txt"); }},
        {"private attribute", [](StatsigUser& u) { u.privateAttributes["\xFE"] = std::string("x"); }},
        {"custom ID", [](StatsigUser& u) { u.customIDs["workspace"] = "w\x80"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatsigUser spoiled = user("u");
        c.spoil(spoiled);
        auto calls = std::make_shared<Completions>();
        std::shared_ptr<StatsigClient> client;
        const auto requests = server.initializeRequests().size();
        ASSERT_NO_THROW(client = StatsigClient::make(kSDKKey, spoiled, options(), calls->completion()));
        ASSERT_TRUE(calls->waitFor(1));
        EXPECT_NO_THROW(client->updateUser(spoiled, calls->completion()));
        EXPECT_NO_THROW(client->refreshCache(calls->completion()));
        ASSERT_TRUE(calls->waitFor(3));
        for (const auto& error : calls->received()) EXPECT_EQ(error, nullptr) << error->description();
        ASSERT_TRUE(server.waitForInitializeRequests(requests + 3));
        for (std::size_t i = requests; i < requests + 3; ++i) {
            EXPECT_NE(server.initializeRequests()[i].find(kReplacement), std::string::npos);
        }
        client->shutdown();
        EXPECT_EQ(calls->received().size(), 3u);
    }
}

// An answer larger than 4 MiB fails the fetch: the values in use and the
// cache stay, and the next start reads the same cache.
TEST_F(StatsigClientTests, AnOversizedAnswerIsAFailedFetchThatKeepsTheCache) {
    server.setGate("kept", true);
    auto first = StatsigClient::make(kSDKKey, user("u"), options(), completions->completion());
    ASSERT_TRUE(completions->waitFor(1));
    ASSERT_TRUE(first->checkGateWithExposureLoggingDisabled("kept"));
    const auto cachedBytes = defaults->object(StatsigClient::kCacheDefaultsKey)->data()->size();

    server.setGate("kept", false);
    std::string huge = server.initializeResponse();
    huge.insert(1, "\"padding\":\"" + std::string(std::size_t{4} << 20, 'x') + "\",");
    server.setInitializeBody(huge);
    auto refreshed = std::make_shared<Completions>();
    first->refreshCache(refreshed->completion());
    ASSERT_TRUE(refreshed->waitFor(1));
    const auto failure = refreshed->received().front();
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->description().find("larger than 4194304 bytes"), std::string::npos) << failure->description();
    EXPECT_TRUE(first->checkGateWithExposureLoggingDisabled("kept"));
    EXPECT_EQ(defaults->object(StatsigClient::kCacheDefaultsKey)->data()->size(), cachedBytes);
    first->shutdown();

    auto next = StatsigClient::make(kSDKKey, user("u"), options());
    EXPECT_TRUE(next->checkGateWithExposureLoggingDisabled("kept"));
    next->shutdown();
}

// A store whose first two cache reads wait for each other (bounded): if
// two updates could read the shared key at once, both would.
class PairingStore final : public StatsigStorageProvider {
public:
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override {
        std::unique_lock lock(mutex_);
        if (armed_) {
            ++readers_;
            changed_.notify_all();
            changed_.wait_for(lock, 500ms, [&] { return readers_ >= 2; });
            armed_ = false;
        }
        auto it = bytes_.find(key);
        if (it == bytes_.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::vector<std::uint8_t>& bytes, const std::string& key) override {
        std::lock_guard lock(mutex_);
        bytes_[key] = bytes;
    }
    void remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        bytes_.erase(key);
    }
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    std::string text(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = bytes_.find(key);
        return it == bytes_.end() ? std::string() : std::string(it->second.begin(), it->second.end());
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    int readers_ = 0;
    std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

TEST_F(StatsigClientTests, ConcurrentClientsKeepEachOthersCacheEntries) {
    auto store = std::make_shared<PairingStore>();
    server.setInitializeDelay(300ms);
    // Each client on its own serial executor: the two answers are stored
    // on two threads.
    auto a = StatsigClient::make(kSDKKey, user("a"), options(store), completions->completion());
    auto b = StatsigClient::make(kSDKKey, user("b"), options(store), completions->completion());
    store->arm();
    ASSERT_TRUE(completions->waitFor(2));
    for (const auto& error : completions->received()) EXPECT_EQ(error, nullptr) << error->description();
    const std::string stored = store->text(std::string(StatsigClient::kCacheProviderKey));
    EXPECT_NE(stored.find(a->cacheKey(user("a"))), std::string::npos) << stored.substr(0, 200);
    EXPECT_NE(stored.find(b->cacheKey(user("b"))), std::string::npos) << stored.substr(0, 200);
    a->shutdown();
    b->shutdown();
}

// The answer for the first user arrives around the switch to the second,
// whose own fetch fails: whichever comes first, the first user's values
// never stay published for the second.
TEST_F(StatsigClientTests, AUserChangeRacingAnAnswerNeverKeepsThePreviousUsersValues) {
    constexpr auto kAnswerDelay = 40ms;
    for (int offset = -8; offset <= 8; offset += 2) {
        SCOPED_TRACE(offset);
        server.setGate("only_a", true);
        server.setInitializeFailureStatus(0);
        server.setInitializeDelay(kAnswerDelay);
        auto calls = std::make_shared<Completions>();
        const auto before = server.initializeRequests().size();
        auto client = StatsigClient::make(kSDKKey, user("a-" + std::to_string(offset)), options(), calls->completion());
        ASSERT_TRUE(server.waitForInitializeRequests(before + 1));
        server.setInitializeFailureStatus(500);
        server.setInitializeDelay(0ms);
        std::this_thread::sleep_for(kAnswerDelay + std::chrono::milliseconds(offset));
        client->updateUser(user("b-" + std::to_string(offset)), calls->completion());
        ASSERT_TRUE(calls->waitFor(2));
        const auto config = client->getConfigWithExposureLoggingDisabled("only_a");
        EXPECT_FALSE(client->checkGateWithExposureLoggingDisabled("only_a"));
        EXPECT_NE(config.evaluationDetails().source, StatsigEvaluationSource::network);
        client->shutdown();
    }
}

// Events logged while the client shuts down are either in its last batch
// or refused: none is left waiting for a flush that never comes.
TEST_F(StatsigClientTests, EventsLoggedDuringShutdownAreSentByItOrRefused) {
    auto made = options();
    made.eventBatchSize = 1'000'000;
    made.eventFlushInterval = Duration::seconds(600);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const auto batchesBefore = server.eventBatches().size();
        auto client = StatsigClient::make(kSDKKey, user("u"), made);
        std::atomic<bool> stop{false};
        std::atomic<bool> logging{false};
        std::thread logger([&] {
            while (!stop) {
                client->logEvent("busy");
                logging = true;
            }
        });
        while (!logging) std::this_thread::yield();
        client->shutdown();
        stop = true;
        logger.join();
        // Only what shutdown sent: a later flush finds nothing waiting.
        EXPECT_TRUE(client->flush(std::chrono::milliseconds(10'000)));
        EXPECT_EQ(server.eventBatches().size(), batchesBefore + 1);
    }
}

// A service that stops answering must not make the backlog grow with it:
// past the capacity new events are dropped and counted, and what was kept
// goes out, oldest first and whole, once the service answers again.
TEST_F(StatsigClientTests, AStalledServiceKeepsTheBacklogWithinItsCapacity) {
    constexpr std::size_t kCapacity = 1'000;
    constexpr std::size_t kLogged = 20'000;
    auto made = options();
    made.eventQueueCapacity = kCapacity;
    made.eventFlushInterval = Duration::seconds(600);
    server.holdEvents();
    auto client = StatsigClient::make(kSDKKey, user("u"), made);
    for (std::size_t i = 0; i < kLogged; ++i) {
        client->logEvent("e" + std::to_string(i));
        // The first full batch is now on the wire and held by the service.
        if (i + 1 == made.eventBatchSize) {
            ASSERT_TRUE(server.waitForHeldEventRequests(1));
        }
        ASSERT_LE(client->eventStatistics().held, kCapacity);
    }
    const auto stalled = client->eventStatistics();
    EXPECT_EQ(stalled.held, kCapacity);
    EXPECT_EQ(stalled.queued, kCapacity);
    EXPECT_EQ(stalled.droppedQueueFull, kLogged - kCapacity);
    EXPECT_EQ(stalled.sent, 0u);

    server.releaseEvents();
    ASSERT_TRUE(client->flush(std::chrono::milliseconds(60'000)));
    const auto names = server.eventNames();
    ASSERT_EQ(names.size(), kCapacity);
    for (std::size_t i = 0; i < kCapacity; ++i) ASSERT_EQ(names[i], "e" + std::to_string(i));
    const auto drained = client->eventStatistics();
    EXPECT_EQ(drained.held, 0u);
    EXPECT_EQ(drained.sent, kCapacity);
    EXPECT_EQ(drained.droppedQueueFull, kLogged - kCapacity);
    client->shutdown();
}

// A batch the service refuses is dropped and counted, never sent again.
TEST_F(StatsigClientTests, ARefusedBatchIsDroppedNotRetried) {
    server.setEventFailureStatus(503);
    auto made = options();
    made.eventBatchSize = 10;
    made.eventFlushInterval = Duration::seconds(600);
    made.eventInitialBackoff = Duration::milliseconds(10);
    made.eventMaxBackoff = Duration::milliseconds(40);
    auto client = StatsigClient::make(kSDKKey, user("u"), made);
    for (int i = 0; i < 25; ++i) client->logEvent("refused");
    ASSERT_TRUE(client->flush(std::chrono::milliseconds(10'000)));
    EXPECT_EQ(server.eventBatches().size(), 3u);
    const auto statistics = client->eventStatistics();
    EXPECT_EQ(statistics.droppedFailed, 25u);
    EXPECT_EQ(statistics.sent, 0u);
    EXPECT_EQ(statistics.held, 0u);

    server.setEventFailureStatus(0);
    client->logEvent("after");
    ASSERT_TRUE(client->flush(std::chrono::milliseconds(10'000)));
    EXPECT_EQ(server.eventNames().back(), "after");
    EXPECT_EQ(server.eventBatches().size(), 4u);
    client->shutdown();
}

// An answer that comes a byte at a time, or never ends, would hold the one
// event request for good (and, were it kept, fill memory): its body is
// dropped as it comes, the request is given up at the deadline and its
// batch counts as failed, and events logged once the service answers
// properly arrive.
TEST_F(StatsigClientTests, AnEventAnswerThatNeverEndsIsGivenUpAtTheDeadline) {
    for (const auto body : {test::FakeStatsigAnswerBody::drip, test::FakeStatsigAnswerBody::endless}) {
        SCOPED_TRACE(static_cast<int>(body));
        auto made = options();
        // Long enough for any request to be made on a loaded machine.
        made.requestDeadline = Duration::seconds(5);
        made.eventInitialBackoff = Duration::milliseconds(10);
        made.eventFlushInterval = Duration::seconds(600);
        server.setEventAnswerBody(body);
        auto client = StatsigClient::make(kSDKKey, user("u"), made);
        const auto before = server.eventNames().size();
        client->logEvent("held");
        client->flush();
        ASSERT_TRUE(server.waitForEvents(before + 1));
        server.setEventAnswerBody(test::FakeStatsigAnswerBody::small);
        client->logEvent("after");
        // Without the deadline the first answer would hold this for good.
        ASSERT_TRUE(client->flush(std::chrono::milliseconds(30'000)));
        const auto statistics = client->eventStatistics();
        EXPECT_EQ(statistics.droppedFailed, 1u);
        EXPECT_EQ(statistics.sent, 1u);
        EXPECT_EQ(server.eventNames().back(), "after");
        client->shutdown();
    }
}

// The client's timers run on the main executor's virtual clock here, so
// waits of minutes take none.
class StatsigClientBackoffTests : public StatsigClientTests {
protected:
    void SetUp() override { MainExecutor::shared().useVirtualClock(); }
    void TearDown() override {
        MainExecutor::shared().runUntilIdle();
        MainExecutor::shared().useRealClock();
    }

    // The fake service does not wake the main executor: polls it.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 20s) {
        const auto limit = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            MainExecutor::shared().runUntil(done, Duration::milliseconds(10));
        }
        return true;
    }

    static std::string httpDate(std::chrono::system_clock::time_point at) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm parts{};
        ::gmtime_r(&seconds, &parts);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return text;
    }
};

// A service that refuses for load or is down gets no request before the
// wait it asked for (Retry-After in seconds or as a date, within the
// longest back-off) or, without one, the back-off; events logged meanwhile
// wait, and go once it has passed.
TEST_F(StatsigClientBackoffTests, TheNextEventRequestWaitsForRetryAfterOrTheBackOff) {
    struct Case {
        const char* what;
        int status;
        std::function<std::optional<std::string>()> retryAfter;
        // Virtual time in which no request may come, then the rest of the wait.
        Duration quiet;
        Duration due;
    };
    const Case cases[] = {
        {"seconds", 429, [] { return std::string("60"); }, Duration::seconds(50), Duration::seconds(11)},
        {"date", 429, [] { return httpDate(std::chrono::system_clock::now() + 60s); }, Duration::seconds(50),
         Duration::seconds(11)},
        {"beyond the longest back-off", 503, [] { return std::string("100000"); }, Duration::seconds(290),
         Duration::seconds(11)},
        {"none: the first back-off", 503, [] { return std::nullopt; }, Duration::milliseconds(900),
         Duration::milliseconds(200)},
    };
    auto& main = MainExecutor::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setEventFailureStatus(c.status);
        server.setEventRetryAfter(c.retryAfter());
        auto made = options();
        made.scheduler = ExecutorRef(main);
        made.eventBatchSize = 1;
        const auto batches = server.eventBatches().size();
        auto client = StatsigClient::make(kSDKKey, user("u"), made);
        client->logEvent("refused");
        ASSERT_TRUE(pumpUntil([&] { return client->eventStatistics().droppedFailed == 1; }));
        main.runUntilIdle();
        server.setEventFailureStatus(0);
        client->logEvent("waited");
        main.advance(c.quiet);
        // Long enough for a request sent too early to arrive.
        EXPECT_FALSE(pumpUntil([&] { return server.eventBatches().size() > batches + 1; }, 300ms));
        EXPECT_EQ(client->eventStatistics().held, 1u);
        main.advance(c.due);
        ASSERT_TRUE(pumpUntil([&] { return client->eventStatistics().sent == 1; }));
        EXPECT_EQ(server.eventBatches().size(), batches + 2);
        EXPECT_EQ(server.eventNames().back(), "waited");
        client->shutdown();
        main.runUntilIdle();
    }
}

}  // namespace statsig_client_tests
