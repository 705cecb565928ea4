/*
 * Drives the analytics dispatcher with recording services and checks which service receives which
 * call, and in what order. The services of one Services object write to one journal, so a single
 * list of lines shows the order both between calls and between services. Two helpers issue the
 * calls: trackEverything those the policy can stop, untrackedCalls those it cannot. Work issued
 * before configure is queued and replayed once the services are set up, so several tests place
 * calls on both sides of configure. Only StaticFacadeUsesTheSharedDispatcher touches process-wide
 * state; the other dispatcher tests build their own.
 */
#include "nvk/Analytics.h"
#include "nvk/AnalyticsProtobuf.h"

#include "RecordingAnalyticsServices.h"
#include "TestEvents.h"
#include "analytics_test_events.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace nvk;
using namespace nvk::test_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace events = protobuf_analytics_events::v1;

namespace analytics_facade_tests {

// The answer is fixed at construction. Tests change the policy by installing a new instance with
// setPolicy, not by altering one already in use.
class SwitchPolicy final : public AnalyticsPolicy {
public:
    explicit SwitchPolicy(bool enabled) : enabled_(enabled) {}
    bool isEnabled() const override { return enabled_; }

private:
    bool enabled_;
};

// One service for each combination of the two tracking interfaces: unstructured only, protobuf
// only, both, and none. A call's expected receivers follow from that.
struct Services {
    // Must stay the first member: the initialisers below pass this pointer on, and members are
    // initialised in declaration order.
    std::shared_ptr<AnalyticsJournal> journal = std::make_shared<AnalyticsJournal>();
    std::shared_ptr<RecordingUnstructuredService> named =
        std::make_shared<RecordingUnstructuredService>("named", journal);
    std::shared_ptr<RecordingProtobufService> proto = std::make_shared<RecordingProtobufService>("proto", journal);
    std::shared_ptr<RecordingBothService> both = std::make_shared<RecordingBothService>("both", journal);
    std::shared_ptr<BaseRecordingService> neither = std::make_shared<BaseRecordingService>("neither", journal);

    // This order is part of the expectations, since each call is delivered to services in the
    // order given to configure.
    std::vector<std::shared_ptr<AnalyticsService>> all() const { return {named, proto, both, neither}; }
};

// Makes five calls, each meant for one of the two interfaces. With the list from all(), each
// reaches two services, giving 10 journal lines; a lone service with both interfaces gets 5.
void trackEverything(const AnalyticsDispatcher& analytics) {
    // The explicit location gives a predictable "@f()" at the end of the journal line.
    analytics.track(InstallerEvent::downloadStarted, {}, SourceLocation("Tests/File.cpp", 1, "f()"));
    analytics.trackStringValue(InstallerEvent::downloadFailure, "text");
    analytics.trackDoubleValue(InstallerEvent::downloadFailure, 2.5);
    events::ClientEventCounter counter;
    counter.set_counter_name("c");
    // The override's id shows up in the journal after the slash, as "ClientEventCounter/u1".
    analytics.trackProtobufEvent(counter, {.userIdentityOverride = AnalyticsUserIdentity{.id = "u1"}});
    analytics.trackStatscMetric(protobufEnumValue(events::EXAMPLE_COUNTER_PAGE_OPENED), 3.0);
}

// Makes five calls that the policy does not gate. With the list from all(), the first three reach
// 4 services each and the last two reach the 2 protobuf ones, giving 4 + 4 + 4 + 2 + 2 = 16 lines.
void untrackedCalls(const AnalyticsDispatcher& analytics) {
    // The journal shows the id and the number of properties, not their contents: "u2/1" here, and
    // "2" for the two global properties below.
    analytics.setUserInfo(AnalyticsUserIdentity{.id = "u2"}, EventProperties{{"plan", "pro"}});
    analytics.setGlobalProperties(EventProperties{{"a", 1}, {"b", true}});
    analytics.setDeviceID(AppGroupDeviceID{"device-1"});
    // A null pointer is passed on to the services rather than swallowed, and is recorded as
    // "absent".
    analytics.updateStatsigMetadata(nullptr);
    analytics.updateStatsigUser(nullptr);
}


TEST(AnalyticsFacadeTests, FansOutByServiceInterface) {
    AnalyticsDispatcher analytics;
    Services services;
    analytics.configure(services.all());
    // Drops the setUp lines written by configure, leaving just the 10 + 16 lines of the two
    // helpers.
    services.journal->clear();

    trackEverything(analytics);
    untrackedCalls(analytics);

    // ElementsAre fixes the order as well as the content: one call reaches all its services before
    // the next call starts. The service with both interfaces must appear once per call, even for
    // the setters that every service receives.
    EXPECT_THAT(services.journal->lines(),
                ElementsAre("named:track:quorrel_ios_kavel_installer_downloadStarted@f()",
                            "both:track:quorrel_ios_kavel_installer_downloadStarted@f()",
                            "named:trackStringValue:quorrel_ios_kavel_installer_downloadFailure=text",
                            "both:trackStringValue:quorrel_ios_kavel_installer_downloadFailure=text",
                            "named:trackDoubleValue:quorrel_ios_kavel_installer_downloadFailure=2.500000",
                            "both:trackDoubleValue:quorrel_ios_kavel_installer_downloadFailure=2.500000",
                            "proto:trackProtobuf:ClientEventCounter/u1", "both:trackProtobuf:ClientEventCounter/u1",
                            "proto:trackStatscMetric:EXAMPLE_COUNTER_PAGE_OPENED=3.000000",
                            "both:trackStatscMetric:EXAMPLE_COUNTER_PAGE_OPENED=3.000000",
                            // Not gated, every service:
                            "named:setUserInfo:u2/1", "proto:setUserInfo:u2/1", "both:setUserInfo:u2/1",
                            "neither:setUserInfo:u2/1", "named:setGlobalProperties:2", "proto:setGlobalProperties:2",
                            "both:setGlobalProperties:2", "neither:setGlobalProperties:2",
                            "named:setDeviceID:device-1", "proto:setDeviceID:device-1", "both:setDeviceID:device-1",
                            "neither:setDeviceID:device-1",
                            // Experimentation updates reach the protobuf back-ends.
                            "proto:updateStatsigMetadata:absent", "both:updateStatsigMetadata:absent",
                            "proto:updateStatsigUser:absent", "both:updateStatsigUser:absent"));
}

// A back-end that throws from every call.
class ThrowingService final : public UnstructuredAnalyticsService, public ProtobufAnalyticsService {
public:
    // Throwing here too makes configure itself face a failure, not just the later calls.
    void setUp() override { fail(); }
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {
        fail();
    }
    void setGlobalProperties(const EventProperties&) override { fail(); }
    void setDeviceID(const AppGroupDeviceID&) override { fail(); }
    void track(const AnalyticsEvent&, const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&,
               const std::optional<EventProperties>&, const SourceLocation&) override {
        fail();
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        fail();
    }
    void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        fail();
    }
    void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>&) override { fail(); }
    void updateStatsigUser(const std::shared_ptr<const StatsigUser>&) override { fail(); }
    void trackStatscMetric(const ProtobufEnumValue&, std::optional<double>, const std::optional<AnalyticsUserIdentity>&,
                           const std::optional<EventProperties>&, const SourceLocation&) override {
        fail();
    }
    void track(const google::protobuf::Message&, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const SourceLocation&) override {
        fail();
    }

private:
    // Being noreturn, it can serve as the whole body of each override.
    [[noreturn]] static void fail() { throw std::runtime_error("back-end failure"); }
};

// A back-end that throws neither reaches the caller nor keeps the call from
// the back-ends after it, queued or not.
TEST(AnalyticsFacadeTests, AThrowingServiceStopsNothing) {
    AnalyticsDispatcher analytics;
    Services services;
    const auto thrower = std::make_shared<ThrowingService>();
    // No service exists yet, so this call is queued and its delivery, with the throw, happens
    // inside configure below.
    EXPECT_NO_THROW(analytics.track(InstallerEvent::downloadStarted, {}, SourceLocation("T", 1, "queued()")));
    // The throwing service comes first on purpose: an exception that ended the loop would keep the
    // call from the service after it.
    EXPECT_NO_THROW(analytics.configure({thrower, services.both}));
    EXPECT_NO_THROW(trackEverything(analytics));
    EXPECT_NO_THROW(untrackedCalls(analytics));
    // The second service misses nothing: 1 setUp, 1 queued event, 5 tracked calls and 5 ungated
    // ones make 12 lines.
    EXPECT_THAT(services.journal->lines(),
                ElementsAre("both:setUp:", "both:track:quorrel_ios_kavel_installer_downloadStarted@queued()",
                            "both:track:quorrel_ios_kavel_installer_downloadStarted@f()",
                            "both:trackStringValue:quorrel_ios_kavel_installer_downloadFailure=text",
                            "both:trackDoubleValue:quorrel_ios_kavel_installer_downloadFailure=2.500000",
                            "both:trackProtobuf:ClientEventCounter/u1",
                            "both:trackStatscMetric:EXAMPLE_COUNTER_PAGE_OPENED=3.000000", "both:setUserInfo:u2/1",
                            "both:setGlobalProperties:2", "both:setDeviceID:device-1",
                            "both:updateStatsigMetadata:absent", "both:updateStatsigUser:absent"));
}

TEST(AnalyticsFacadeTests, WorkBeforeConfigureIsDeliveredInOrderAfterSetUp) {
    AnalyticsDispatcher analytics;
    Services services;
    // A setter sits between two events so that the replay has to keep the order across different
    // kinds of call, not just among events.
    analytics.track(InstallerEvent::downloadStarted, {}, SourceLocation("T", 1, "a()"));
    analytics.setDeviceID(AppGroupDeviceID{"d"});
    analytics.track(InstallerEvent::downloadFailure, {}, SourceLocation("T", 2, "b()"));
    EXPECT_FALSE(analytics.isConfigured());
    EXPECT_THAT(services.journal->lines(), IsEmpty());

    analytics.configure({services.named, services.neither});
    // Every service is set up before any queued work is delivered. The service without a tracking
    // interface still receives the queued device ID, but neither event.
    EXPECT_THAT(services.journal->lines(),
                ElementsAre("named:setUp:", "neither:setUp:",
                            "named:track:quorrel_ios_kavel_installer_downloadStarted@a()",
                            "named:setDeviceID:d", "neither:setDeviceID:d",
                            "named:track:quorrel_ios_kavel_installer_downloadFailure@b()"));
}

TEST(AnalyticsFacadeTests, PolicyGatesTheTrackOperationsAtCallTime) {
    AnalyticsDispatcher analytics;
    Services services;
    // Accepted while enabled, delivered after the policy changed.
    analytics.track(InstallerEvent::downloadStarted, {}, SourceLocation("T", 1, "queued()"));
    // The event above has already passed the check. The policy is not asked again at delivery, so
    // that event must still arrive.
    analytics.setPolicy(std::make_shared<SwitchPolicy>(false));
    trackEverything(analytics);  // dropped, not queued
    untrackedCalls(analytics);   // not gated
    analytics.configure(services.all());

    const auto lines = services.journal->lines();
    // Skips the four setUp lines, one per service in all(); the offset has to follow the size of
    // that list.
    std::vector<std::string> deliveries(lines.begin() + 4, lines.end());
    // 2 lines for the queued event, 4 for each of the three setters and 2 for each of the two
    // updates, 18 in total. A larger count would mean that a gated call was queued instead of
    // dropped.
    EXPECT_EQ(deliveries.size(), 2u + 4 + 4 + 4 + 2 + 2);
    EXPECT_EQ(deliveries[0], "named:track:quorrel_ios_kavel_installer_downloadStarted@queued()");
    EXPECT_EQ(deliveries[1], "both:track:quorrel_ios_kavel_installer_downloadStarted@queued()");
    // The total alone could hide one call replacing another, so calls made while disabled are also
    // searched for by name.
    for (const auto& line : deliveries) {
        EXPECT_EQ(line.find("trackProtobuf"), std::string::npos);
        EXPECT_EQ(line.find("trackStatscMetric"), std::string::npos);
        EXPECT_EQ(line.find("trackStringValue"), std::string::npos);
    }

    // Repeats the check on a configured dispatcher, where calls are delivered directly and do not
    // pass through the queue.
    services.journal->clear();
    trackEverything(analytics);
    EXPECT_THAT(services.journal->lines(), IsEmpty());
    analytics.setPolicy(std::make_shared<SwitchPolicy>(true));
    trackEverything(analytics);
    // Enabling brings back new calls only: five calls to two services each. Anything dropped
    // earlier and delivered now would push the count past 10.
    EXPECT_EQ(services.journal->lines().size(), 10u);
}

TEST(AnalyticsFacadeTests, FirstConfigurationStays) {
    AnalyticsDispatcher analytics;
    Services first;
    // A second Services object has its own journal, so deliveries to the two configurations cannot
    // be confused.
    Services second;
    analytics.configure({first.named});
    analytics.configure({second.named});
    analytics.track(InstallerEvent::downloadStarted, {}, SourceLocation("T", 1, "f()"));
    EXPECT_THAT(first.journal->lines(),
                ElementsAre("named:setUp:", "named:track:quorrel_ios_kavel_installer_downloadStarted@f()"));
    // The later list is still set up, yet it receives no events, because the first list stays in
    // place.
    EXPECT_THAT(second.journal->lines(), ElementsAre("named:setUp:"));
}

TEST(AnalyticsFacadeTests, EmptyListDiscardsQueuedWork) {
    AnalyticsDispatcher analytics;
    analytics.track(InstallerEvent::downloadStarted);
    // An empty list counts as a configuration. With no service to record anything, the test can
    // check only the configured state and that a later track call returns normally.
    analytics.configure({});
    EXPECT_TRUE(analytics.isConfigured());
    analytics.track(InstallerEvent::downloadStarted);
}

TEST(AnalyticsFacadeTests, ServicesMayTrackFromInsideACall) {
    struct Reentrant final : BaseRecordingService, UnstructuredAnalyticsService {
        // Does not own the dispatcher. It has to be set before configure, since the replayed event
        // uses it at once.
        const AnalyticsDispatcher* analytics = nullptr;
        Reentrant(std::shared_ptr<AnalyticsJournal> journal) : BaseRecordingService("re", std::move(journal)) {}
        void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
                   const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                   const SourceLocation&) override {
            // Records before tracking again, so the outer event comes first in the journal whether
            // the nested one is delivered at once or later.
            record("track", event.analyticsKey());
            // The suffix test ends the recursion: the nested event's key ends in
            // "downloadFailure", so it triggers no further call.
            if (event.analyticsKey().ends_with("downloadStarted")) analytics->track(InstallerEvent::downloadFailure);
        }
        void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                              const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                              const SourceLocation&) override {}
        void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                              const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                              const SourceLocation&) override {}
    };
    AnalyticsDispatcher analytics;
    auto journal = std::make_shared<AnalyticsJournal>();
    auto service = std::make_shared<Reentrant>(journal);
    service->analytics = &analytics;
    // Queued first, so the nested track call arrives while configure is still replaying. A
    // dispatcher that held a non-recursive lock while calling services could hang here.
    analytics.track(InstallerEvent::downloadStarted);
    analytics.configure({service});
    EXPECT_THAT(journal->lines(), ElementsAre("re:setUp:", "re:track:quorrel_ios_kavel_installer_downloadStarted",
                                              "re:track:quorrel_ios_kavel_installer_downloadFailure"));
}

TEST(AnalyticsFacadeTests, ConcurrentTrackingReachesEveryServiceOnce) {
    AnalyticsDispatcher analytics;
    Services services;
    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads use the dispatcher by reference, so they must be joined before it goes out
        // of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < kEvents; ++i) analytics.track(InstallerEvent::downloadStarted);
        });
        // Configures while the first two threads may still be tracking, so their events can fall
        // on either side of the switch from queueing to direct delivery. The last two threads
        // start after configure has returned.
        if (t == 1) analytics.configure({services.named, services.both});
    }
    // Joining first ensures that every track call has returned before the journal is read.
    for (auto& thread : threads) thread.join();
    const auto lines = services.journal->lines();
    // Expects exactly 4 * 200 = 800 lines per service: fewer means lost events, more means
    // duplicates. The prefix leaves out the setUp line, and order is not checked because the
    // threads interleave freely.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("named:track:"); }),
              kThreads * kEvents);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("both:track:"); }),
              kThreads * kEvents);
}

TEST(AnalyticsFacadeTests, StaticFacadeUsesTheSharedDispatcher) {
    Services services;
    // The shared dispatcher lives for the whole process and keeps its first configuration, so no
    // other test in the same process may configure it before this one.
    Analytics::track(InstallerEvent::downloadStarted, {}, SourceLocation("T", 1, "early()"));
    Analytics::configure({services.named});
    // Ties the static functions to shared(): configuring through the facade must show on that very
    // instance.
    EXPECT_TRUE(AnalyticsDispatcher::shared().isConfigured());
    Analytics::track(InstallerEvent::downloadFailure, {.properties = EventProperties{{"k", "v"}}},
                     SourceLocation("T", 2, "late()"));
    // The early event proves that the static path queues as well, and the later one that its
    // options arrive, with the property written as ",k=v".
    EXPECT_THAT(services.journal->lines(),
                ElementsAre("named:setUp:", "named:track:quorrel_ios_kavel_installer_downloadStarted@early()",
                            "named:track:quorrel_ios_kavel_installer_downloadFailure,k=v@late()"));
}

TEST(AnalyticsFacadeTests, UserIdentityEquality) {
    EXPECT_EQ(AnalyticsUserIdentity{}, AnalyticsUserIdentity{});
    // One differing field is enough to make two identities unequal, and an unset field does not
    // equal a set one.
    EXPECT_NE(AnalyticsUserIdentity{}, (AnalyticsUserIdentity{.email = "a@b.c"}));
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // arguments at the commas inside the braces.
    EXPECT_EQ((AnalyticsUserIdentity{"1", "a@b.c", "acc"}), (AnalyticsUserIdentity{"1", "a@b.c", "acc"}));
}

}  // namespace analytics_facade_tests
