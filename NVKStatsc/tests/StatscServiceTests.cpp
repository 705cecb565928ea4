#include "FakeAPIServer.h"
#include "RecordingSink.h"
#include "nvk/APICoding.h"
#include "nvk/BlockingWait.h"
#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/JSONDecoder.h"
#include "nvk/LoggedOutAPI.h"
#include "nvk/MainExecutor.h"
#include "nvk/RequestMaker.h"
#include "nvk/Sleep.h"
#include "nvk/StatscService.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace nvk {
namespace statsc_service_tests {

using test::FakeAPIServer;
using test::ScriptedResponse;

std::shared_ptr<test_support::Journal> journal() {
    static const auto made = [] {
        auto value = std::make_shared<test_support::Journal>();
        Log::configure({std::make_shared<test_support::RecordingLoggerType>("recording", value)}, {}, {});
        MainExecutor::shared().useVirtualClock();
        return value;
    }();
    return made;
}

std::vector<std::string> statscMessages() {
    static std::size_t seen = 0;
    const auto events = journal()->events();
    std::vector<std::string> messages;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == "statsc" && events[i].kind == "log") messages.push_back(events[i].message);
    }
    seen = events.size();
    return messages;
}

std::shared_ptr<LoggedOutAPI> loggedOutAPI() {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.extraCertificateAuthorityFile = FakeAPIServer::authorityFile();
    const auto pin = *publicKeyHash(SecCertificate::allFromPEMFile(FakeAPIServer::certificateFile("ca")).at(0));
    return LoggedOutAPI::make(std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production)));
}

Async<void> sleepOnMain(Duration duration) {
    co_await MainExecutor::shared().hop();
    co_await nvk::sleep(duration);
}

// A send ends off the main executor, where nothing wakes a test waiting in
// runUntil() for the send to be counted: the flush wakes it once done.
Async<bool> wakingMainAfter(Async<bool> flush) {
    struct WakeAtEnd {
        ~WakeAtEnd() { MainExecutor::shared().wakeUp(); }
    } wake;
    co_return co_await std::move(flush);
}

// The service on the main executor's virtual clock, sending to the fake;
// the virtual time of each send is kept.
struct Rig {
    explicit Rig(std::chrono::milliseconds deadline = kStatscFlushDeadline) {
        journal();
        (void)statscMessages();
        server.script("/ces/statsc/flush", {{.body = R"({"success":true})"}});
        const auto api = loggedOutAPI();
        const URL url = *URL::parse(server.url("/ces/statsc/flush"));
        service = StatscService::make({.platform = BuildInfo::Platform::macOS,
                                       .sleep = sleepOnMain,
                                       .flush = [this, api, url, deadline](StatscFlushRequest request) {
                                           {
                                               std::lock_guard lock(mutex);
                                               sendTimes.push_back(MainExecutor::shared().virtualNow().timeInterval());
                                           }
                                           return wakingMainAfter(flushStatsc(api, std::move(request), url, deadline));
                                       }});
        start = MainExecutor::shared().virtualNow().timeInterval();
    }

    void count(const std::string& metric, std::int64_t value, StatscTags tags = {}) {
        blockingWait(service->count(StatscNamespace("ns"), metric, std::move(tags), value, std::nullopt, std::nullopt,
                                    "", 0, ""));
    }
    void histogram(const std::string& metric, double value) {
        blockingWait(service->histogram(StatscNamespace("ns"), metric, {}, value, std::nullopt, std::nullopt, "", 0, ""));
    }
    std::size_t sends() const { return server.requests("/ces/statsc/flush").size(); }
    nlohmann::json body(std::size_t index) const {
        return JSONDecoder::parse(server.requests("/ces/statsc/flush").at(index).body);
    }
    // Seconds after the rig's start of each send.
    std::vector<double> sendSeconds() {
        std::lock_guard lock(mutex);
        std::vector<double> seconds;
        for (const double time : sendTimes) seconds.push_back(time - start);
        return seconds;
    }

    // Runs the main executor, moving the virtual clock to each timer, until
    // `count` sends have been made and the last answer has been handled.
    void driveUntilSends(std::size_t count) {
        auto& main = MainExecutor::shared();
        // Failure guard only: a service that stops sending fails the test
        // instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto late = [&] { return std::chrono::steady_clock::now() > until; };
        while (sends() < count) {
            if (late()) {
                ADD_FAILURE() << sends() << " of " << count << " sends made";
                return;
            }
            main.runUntil([&] { return main.pendingTimerCount() > 0 || sends() >= count; }, Duration::seconds(5));
            if (sends() >= count) break;
            if (const auto next = main.timeUntilNextTimer()) main.advance(*next);
        }
        // The answer is handled off the main executor (which the failure
        // path visits): run it until the service says so.
        while (blockingWait(service->isSending())) {
            if (late()) {
                ADD_FAILURE() << "the last answer was never handled";
                return;
            }
            main.runUntilIdle();
            std::this_thread::yield();
        }
        main.runUntilIdle();
    }

    FakeAPIServer server;
    std::shared_ptr<StatscService> service;
    std::mutex mutex;
    std::vector<double> sendTimes;
    double start = 0;
};

StatscFlushRequest::Counter counter(const std::string& metric, std::int64_t value, StatscAPITags tags = {}) {
    return {"ns", metric, std::move(tags), value};
}

StatscAnyAPITagValue single(const char* text) { return StatscAnyAPITagValue::single(text); }

TEST(StatscServiceTests, aggregatesPerKeyWithTagPrecedence) {
    StatscAggregates aggregates;
    aggregates.count("ns", "a", {{"k", "b"}}, 1, std::nullopt);
    aggregates.count("ns", "a", {{"k", "b"}}, 4, std::nullopt);
    aggregates.count("ns", "a", {{"k", "other"}}, 1, std::nullopt);
    aggregates.count("ns", "a", {{"k", "b"}}, 2, StatscTags{{"u", "1"}});
    aggregates.count("ns", "a", {{"gone", std::nullopt}}, 3, std::nullopt);
    for (const double value : {1.0, 2.0, 1.0}) aggregates.histogram("ns", "h", {}, value, std::nullopt);
    EXPECT_FALSE(aggregates.histogram("ns", "h", {}, std::numeric_limits<double>::infinity(), std::nullopt));
    EXPECT_FALSE(aggregates.histogram("ns", "h", {}, std::nan(""), std::nullopt));

    auto request = aggregates.takeRequest("macos", 2);
    EXPECT_TRUE(aggregates.isEmpty());
    ASSERT_EQ(request.counters.size(), 5U);
    EXPECT_EQ(request.counters.back(), (StatscFlushRequest::Counter{"internal", "post_errors", {}, 2}));
    request.counters.pop_back();
    const std::vector<StatscFlushRequest::Counter> expected{
        counter("a", 5, {{"k", single("b")}}), counter("a", 1, {{"k", single("other")}}),
        counter("a", 2, {{"k", single("b")}, {"u", single("1")}}), counter("a", 3)};
    for (const auto& entry : expected) {
        EXPECT_NE(std::find(request.counters.begin(), request.counters.end(), entry), request.counters.end())
            << entry.metric << " " << entry.value;
    }
    ASSERT_EQ(request.histograms.size(), 1U);
    EXPECT_EQ(request.histograms[0].values, (std::vector<double>{1.0, 2.0, 1.0}));

    // Global tags over the call's, the user's over both; an absent global
    // tag removes the call's.
    struct Case {
        StatscTags global;
        std::optional<StatscTags> user;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {{{"k", "a"}}, std::nullopt, "a"},
        {{{"k", "a"}}, StatscTags{{"k", "c"}}, "c"},
        {{{"k", std::nullopt}}, std::nullopt, std::nullopt},
        {{{"k", "a"}}, StatscTags{{"k", std::nullopt}}, std::nullopt},
    };
    for (const auto& c : cases) {
        StatscAggregates tagged;
        tagged.count("ns", "m", {{"k", "b"}}, 1, c.user);
        tagged.setGlobalTags(c.global);
        const auto sent = tagged.takeRequest("macos", 0);
        ASSERT_EQ(sent.counters.size(), 1U);
        const auto found = sent.counters[0].tags.find("k");
        if (c.sent) {
            ASSERT_NE(found, sent.counters[0].tags.end());
            EXPECT_EQ(found->second, single(c.sent->c_str()));
        } else {
            EXPECT_EQ(found, sent.counters[0].tags.end());
        }
    }
}

// Sums stop at either end of the range, also where two keys that convert
// alike (a tag 1 and a tag "1") are merged for the send.
TEST(StatscServiceTests, counterSumsSaturateInsteadOfWrapping) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    StatscAggregates aggregates;
    aggregates.count("ns", "up", {}, largest, std::nullopt);
    aggregates.count("ns", "up", {}, 1, std::nullopt);
    aggregates.count("ns", "down", {}, smallest, std::nullopt);
    aggregates.count("ns", "down", {}, -1, std::nullopt);
    aggregates.count("ns", "back", {}, largest, std::nullopt);
    aggregates.count("ns", "back", {}, 1, std::nullopt);
    aggregates.count("ns", "back", {}, -5, std::nullopt);
    aggregates.count("ns", "merged", {{"k", 1}}, largest, std::nullopt);
    aggregates.count("ns", "merged", {{"k", "1"}}, largest, std::nullopt);
    const auto request = aggregates.takeRequest("macos", 0);
    std::map<std::string, std::int64_t> sums;
    for (const auto& counter : request.counters) sums[counter.metric] = counter.value;
    EXPECT_EQ(sums, (std::map<std::string, std::int64_t>{
                        {"up", largest}, {"down", smallest}, {"back", largest - 5}, {"merged", largest}}));
}

// Keys that differ in one byte anywhere in texts of every length up to
// past two 16-byte blocks, in the metric, a tag name or a tag value, stay
// apart through the table's growth; so do keys with more tags than the
// common path gathers.
TEST(StatscServiceTests, keepsNearlyEqualKeysApartAcrossGrowth) {
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string base(length, 'a');
        texts.push_back(base);
        for (std::size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] = 'b';
            texts.push_back(changed);
        }
    }
    StatscTags manyTags;
    for (int i = 0; i < 9; ++i) manyTags.emplace("t" + std::to_string(i), i);
    StatscTags otherManyTags = manyTags;
    otherManyTags["t8"] = "x";

    StatscAggregates aggregates;
    for (int round = 0; round < 3; ++round) {
        for (const auto& text : texts) {
            aggregates.count("ns", text, {{"k", "v"}}, 1, std::nullopt);
            aggregates.count("ns", "m", {{text, "v"}}, 10, std::nullopt);
            aggregates.count("ns", "m", {{"k", text}, {"absent", std::nullopt}}, 100, std::nullopt);
        }
        aggregates.count("ns", "many", manyTags, 1000, std::nullopt);
        aggregates.count("ns", "many", otherManyTags, 2000, std::nullopt);
    }
    const auto request = aggregates.takeRequest("macos", 0);
    ASSERT_EQ(request.counters.size(), texts.size() * 3 + 2);
    for (const auto& counter : request.counters) {
        const std::int64_t expected = counter.metric == "many" ? (counter.tags.at("t8") == single("x") ? 6000 : 3000)
                                      : counter.metric != "m"  ? 3
                                      : counter.tags.contains("k") ? 300
                                                                   : 30;
        EXPECT_EQ(counter.value, expected) << counter.metric;
    }
}

TEST(StatscServiceTests, flushBodiesAreWrittenExactly) {
    StatscFlushRequest request;
    request.clientType = "macos";
    request.counters.push_back({"ns", "plain", {}, 3});
    request.counters.push_back({"ns", "tagged", {{"Upper_Case", single("x")}, {"many", StatscAnyAPITagValue::multiple({"b"})}}, -1});
    request.histograms.push_back({"ns", "latency", {}, {1.5, 2}});
    EXPECT_EQ(APICoding::encoder().encode(request),
              R"({"client_type":"macos","counters":[{"metric":"plain","namespace":"ns","value":3},)"
              R"({"metric":"tagged","namespace":"ns","tags":{"Upper_Case":"x","many":"b"},"value":-1}],)"
              R"("histograms":[{"metric":"latency","namespace":"ns","values":[1.5,2.0]}]})");

    StatscFlushRequest errorsOnly;
    errorsOnly.clientType = "macos";
    errorsOnly.counters.push_back({"internal", "post_errors", {}, 3});
    EXPECT_EQ(APICoding::encoder().encode(errorsOnly),
              R"({"client_type":"macos","counters":[{"metric":"post_errors","namespace":"internal","value":3}]})");

    // Two strings make an array.
    StatscFlushRequest two;
    two.clientType = "ios";
    two.counters.push_back({"ns", "m", {{"t", StatscAnyAPITagValue::multiple({"a", "b"})}}, 1});
    const auto parsed = JSONDecoder::parse(APICoding::encoder().encode(two));
    EXPECT_EQ(parsed["counters"][0]["tags"]["t"].size(), 2U);
}

TEST(StatscServiceTests, sendsSixtySecondsAfterTheFirstRecordingAndCountsFailures) {
    Rig rig;
    rig.server.script("/ces/statsc/flush",
                      {{.body = R"({"success":false})"}, {.status = 500, .body = "{}"}, {.body = R"({"success":true})"}});
    rig.count("a", 1);
    rig.count("a", 4);
    blockingWait(rig.service->setGlobalTags({{"g", "1"}}));
    rig.histogram("h", std::numeric_limits<double>::infinity());
    rig.histogram("h", std::numeric_limits<double>::quiet_NaN());  // one warning per service
    rig.histogram("h", 2.0);

    rig.driveUntilSends(3);

    ASSERT_EQ(rig.sends(), 3U);
    EXPECT_EQ(rig.sendSeconds(), (std::vector<double>{60, 120, 180}));
    // The first send: the sum under the global tag taken at send time; the
    // infinite value dropped with a warning, the finite one kept.
    const auto first = rig.body(0);
    EXPECT_EQ(first["counters"], nlohmann::json::parse(R"([{"namespace":"ns","metric":"a","tags":{"g":"1"},"value":5}])"));
    EXPECT_EQ(first["histograms"][0]["values"], nlohmann::json::parse("[2.0]"));
    EXPECT_EQ(first["client_type"], "macos");
    // The failed sends' aggregates are gone; their count goes along.
    EXPECT_EQ(rig.body(1), nlohmann::json::parse(
                               R"({"counters":[{"namespace":"internal","metric":"post_errors","value":1}],"client_type":"macos"})"));
    EXPECT_EQ(rig.body(2)["counters"][0]["value"], 2);
    // "success" false is a failure without a log line; a 500 is logged.
    EXPECT_EQ(statscMessages(), (std::vector<std::string>{"Dropped a histogram value that is not finite: inf",
                                                          "Error while flushing stats"}));
    // After the success nothing waits: no further send.
    EXPECT_EQ(MainExecutor::shared().pendingTimerCount(), 0U);
}

TEST(StatscServiceTests, theEleventhFailureDropsTheCountAndTheServiceGoesIdle) {
    Rig rig;
    rig.server.script("/ces/statsc/flush", {{.body = R"({"success":false})"}});
    rig.count("a", 1);

    rig.driveUntilSends(11);

    ASSERT_EQ(rig.sends(), 11U);
    for (std::size_t i = 1; i < 11; ++i) {
        EXPECT_EQ(rig.body(i)["counters"].back()["value"], static_cast<int>(i)) << i;
        EXPECT_EQ(rig.sendSeconds()[i] - rig.sendSeconds()[i - 1], 60) << i;
    }
    EXPECT_EQ(statscMessages(), std::vector<std::string>{"Exceeded maximum number of post errors. Dropping metrics."});
    EXPECT_EQ(MainExecutor::shared().pendingTimerCount(), 0U);

    // The next recording starts afresh, without "post_errors".
    rig.server.script("/ces/statsc/flush", {{.body = R"({"success":true})"}});
    rig.count("b", 1);
    rig.driveUntilSends(12);
    ASSERT_EQ(rig.sends(), 12U);
    EXPECT_EQ(rig.body(11)["counters"].size(), 1U);
    EXPECT_EQ(rig.body(11)["counters"][0]["metric"], "b");
}

// An answer larger than a flush answer can be, or one that trickles, is a
// failed send rather than one that fills memory or holds the next sends:
// the bytes kept are bounded, the request ends at its deadline, and the
// next send carries the count.
TEST(StatscServiceTests, anOversizedOrTricklingAnswerIsAFailedSend) {
    // Long enough for any send to be made on a loaded machine; the drip
    // outlasts it many times (the server's stop ends it).
    Rig rig(std::chrono::seconds(5));
    const std::vector<test::StreamedPiece> drip(200, test::StreamedPiece{" ", std::chrono::milliseconds(400)});
    rig.server.script("/ces/statsc/flush",
                      {{.body = R"({"success":true,"pad":")" + std::string(kStatscFlushMaxAnswerBytes, 'x') + R"("})"},
                       {.pieces = drip},
                       {.body = R"({"success":true})"}});
    rig.count("a", 1);

    rig.driveUntilSends(3);

    ASSERT_EQ(rig.sends(), 3U);
    EXPECT_EQ(rig.body(2), nlohmann::json::parse(
                               R"({"counters":[{"namespace":"internal","metric":"post_errors","value":2}],"client_type":"macos"})"));
    EXPECT_EQ(statscMessages(), (std::vector<std::string>{"Error while flushing stats", "Error while flushing stats"}));
}

}  // namespace statsc_service_tests
}  // namespace nvk
