/*
 * Checks what DefaultAnalytics adds to a call on its way from the caller to a service. A context
 * provider supplies an identity, user properties and extra event properties; DefaultAnalytics
 * combines them with the caller's arguments and hands the result to an AnalyticsDispatcher, which
 * passes it to the CapturingService that the Harness registered. The tests then read the service's
 * fields, which hold the values of the latest call, so each expectation has to come before the
 * next tracking call.
 */
#include "nvk/DefaultAnalytics.h"

#include "RecordingAnalyticsServices.h"
#include "TestEvents.h"
#include "analytics_test_events.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace nvk;
using namespace nvk::test_support;
using ::testing::ElementsAre;

namespace default_analytics_tests {

// Gives the same answer every time; default-constructed it answers nullopt, which stands for a
// provider that exists but has no context.
class FixedContext final : public AnalyticsContextProviding {
public:
    FixedContext() = default;
    explicit FixedContext(AnalyticsContext context) : context_(std::move(context)) {}
    std::optional<AnalyticsContext> analyticsContext() const override { return context_; }

private:
    std::optional<AnalyticsContext> context_;
};

// Keeps what the last named and protobuf calls received.
class CapturingService final : public UnstructuredAnalyticsService, public ProtobufAnalyticsService {
public:
    std::optional<AnalyticsUserIdentity> identity;
    std::optional<EventProperties> userProperties;
    std::optional<EventProperties> properties;
    std::string stringValue;

    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}
    void track(const AnalyticsEvent&, const std::optional<AnalyticsUserIdentity>& i,
               const std::optional<EventProperties>& u, const std::optional<EventProperties>& p,
               const SourceLocation&) override {
        // All three are overwritten even when the argument is nullopt, so nothing from an earlier
        // call can show through.
        identity = i, userProperties = u, properties = p;
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>& i,
                          const std::optional<EventProperties>& u, const std::optional<EventProperties>& p,
                          const SourceLocation&) override {
        identity = i, userProperties = u, properties = p;
    }
    void trackStringValue(const AnalyticsEvent&, const std::string& value,
                          const std::optional<AnalyticsUserIdentity>& i, const std::optional<EventProperties>& u,
                          const std::optional<EventProperties>& p, const SourceLocation&) override {
        identity = i, userProperties = u, properties = p, stringValue = value;
    }
    void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>&) override {}
    void updateStatsigUser(const std::shared_ptr<const StatsigUser>&) override {}
    void trackStatscMetric(const ProtobufEnumValue&, std::optional<double>,
                           const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&,
                           const SourceLocation&) override {}
    void track(const google::protobuf::Message&, const std::optional<AnalyticsUserIdentity>& i,
               const std::optional<EventProperties>& u, const SourceLocation&) override {
        // This overload receives no event properties, so they are reset to keep those of an
        // earlier call from showing.
        identity = i, userProperties = u, properties.reset();
    }
};

// Keeps its own pointer to the service it registers, so that a test can read the captured values
// after the call went through the dispatcher.
struct Harness {
    AnalyticsDispatcher dispatcher;
    std::shared_ptr<CapturingService> service = std::make_shared<CapturingService>();
    Harness() { dispatcher.configure({service}); }
};

// The key b is there to collide with a caller's value, and a to come through untouched.
const AnalyticsContext kContext{
    .userIdentityOverride = AnalyticsUserIdentity{.id = "user-1", .accountID = "acc-1"},
    .additionalUserProperties = EventProperties{{"plan", "team"}},
    .additionalProperties = EventProperties{{"a", 1}, {"b", 2}},
};

// Answers each question with the next context of its list (the last one
// for good): a context that changes while a call is being made.
class ChangingContext final : public AnalyticsContextProviding {
public:
    // The list must hold at least one entry: for an empty one, size() - 1 wraps around to the
    // largest std::size_t and the index would fall outside the list.
    explicit ChangingContext(std::vector<std::optional<AnalyticsContext>> contexts) : contexts_(std::move(contexts)) {}
    std::optional<AnalyticsContext> analyticsContext() const override {
        // With two contexts the indexes run 0, 1, 1, 1: asked++ yields the old count, and std::min
        // holds it at the last entry.
        const auto index = std::min(asked++, contexts_.size() - 1);
        return contexts_[index];
    }
    // Mutable because the const analyticsContext() counts its own calls; tests read it to learn
    // how many questions one event took.
    mutable std::size_t asked = 0;

private:
    std::vector<std::optional<AnalyticsContext>> contexts_;
};

TEST(DefaultAnalyticsTests, ContextPropertiesMergeWithTheCallersWhoseValuesWin) {
    Harness harness;
    DefaultAnalytics analytics(std::make_shared<FixedContext>(kContext), harness.dispatcher);
    analytics.track(InstallerEvent::downloadStarted, EventProperties{{"b", 3}}, SourceLocation());
    EXPECT_EQ(harness.service->identity, kContext.userIdentityOverride);
    ASSERT_TRUE(harness.service->userProperties);
    EXPECT_EQ(harness.service->userProperties->at("plan"), EventPropertyValue("team"));
    EXPECT_EQ(harness.service->properties, (EventProperties{{"a", 1}, {"b", 3}}));

    // With no properties from the caller, the context's own go out unchanged: a is 1 and b is 2.
    analytics.trackStringValue(InstallerEvent::downloadStarted, "v", std::nullopt, SourceLocation());
    EXPECT_EQ(harness.service->properties, kContext.additionalProperties);
    EXPECT_EQ(harness.service->stringValue, "v");

    analytics.trackDoubleValue(InstallerEvent::downloadStarted, 1.0, EventProperties{{"c", 4}}, SourceLocation());
    EXPECT_EQ(harness.service->properties, (EventProperties{{"a", 1}, {"b", 2}, {"c", 4}}));
}

void expectPassThrough(std::shared_ptr<const AnalyticsContextProviding> provider) {
    {
        Harness harness;
        DefaultAnalytics analytics(provider, harness.dispatcher);
        analytics.track(InstallerEvent::downloadStarted, EventProperties{{"k", "v"}}, SourceLocation());
        EXPECT_EQ(harness.service->identity, std::nullopt);
        EXPECT_EQ(harness.service->userProperties, std::nullopt);
        EXPECT_EQ(harness.service->properties, (EventProperties{{"k", "v"}}));
        // The caller's nullopt has to stay nullopt and not turn into an empty map, although the
        // field held k from the call before.
        analytics.track(InstallerEvent::downloadStarted, std::nullopt, SourceLocation());
        EXPECT_EQ(harness.service->properties, std::nullopt);
    }
}

TEST(DefaultAnalyticsTests, WithoutContextTheCallersPropertiesPassUnchanged) {
    // No provider at all and a provider that answers nullopt must behave alike.
    expectPassThrough(nullptr);
    expectPassThrough(std::make_shared<FixedContext>());
}

TEST(DefaultAnalyticsTests, ProtobufEventsCarryIdentityButNotContextProperties) {
    Harness harness;
    DefaultAnalytics analytics(std::make_shared<FixedContext>(kContext), harness.dispatcher);
    protobuf_analytics_events::v1::ClientEventCounter counter;
    analytics.trackProtobufEvent(counter, SourceLocation());
    EXPECT_EQ(harness.service->identity, kContext.userIdentityOverride);
    EXPECT_EQ(harness.service->userProperties, kContext.additionalUserProperties);
    EXPECT_EQ(harness.service->properties, std::nullopt);
}

TEST(DefaultAnalyticsTests, TheProviderIsAskedAfreshForEachValueItSupplies) {
    // Signed out for the first question, signed in from the second on.
    const AnalyticsContext signedOut{.additionalProperties = EventProperties{{"state", "out"}}};
    {
        Harness harness;
        auto provider = std::make_shared<ChangingContext>(std::vector<std::optional<AnalyticsContext>>{signedOut, kContext});
        DefaultAnalytics analytics(provider, harness.dispatcher);
        analytics.track(InstallerEvent::downloadStarted, std::nullopt, SourceLocation());
        // One event takes three questions, and the event properties use the first answer: they
        // hold state=out, while the identity and user properties come from later answers, which
        // are kContext. A changed order of questions in DefaultAnalytics shows up here.
        EXPECT_EQ(provider->asked, 3u);
        EXPECT_EQ(harness.service->properties, signedOut.additionalProperties);
        EXPECT_EQ(harness.service->identity, kContext.userIdentityOverride);
        EXPECT_EQ(harness.service->userProperties, kContext.additionalUserProperties);
    }
    {
        Harness harness;
        auto provider = std::make_shared<ChangingContext>(std::vector<std::optional<AnalyticsContext>>{std::nullopt, kContext});
        DefaultAnalytics analytics(provider, harness.dispatcher);
        protobuf_analytics_events::v1::ClientEventCounter counter;
        analytics.trackProtobufEvent(counter, SourceLocation());
        // Two questions, since a protobuf event takes no context properties. The identity is asked
        // for first and gets nullopt; the user properties come second and already see kContext.
        EXPECT_EQ(provider->asked, 2u);
        EXPECT_EQ(harness.service->identity, std::nullopt);
        EXPECT_EQ(harness.service->userProperties, kContext.additionalUserProperties);
    }
}

}  // namespace default_analytics_tests
