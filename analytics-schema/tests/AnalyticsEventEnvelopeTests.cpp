/*
 * Tests the envelope from packing an event to comparing and hashing the result. The first test
 * fixes how type URLs are put together, the second packs an event under such a prefix and checks
 * the properties made from it. The last runs pairs of envelopes through equality in both
 * directions, then covers floating-point values, differing message types and use in a hash set.
 */
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"

#include "SchemaTestSupport.h"
#include "access_flow_events.pb.h"
#include "analytics_event_envelope.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace nvk;
using namespace nvk::test_support;

namespace analytics_event_envelope_tests {

namespace v1 = protobuf_analytics_events::v1;

const std::string kPrefix = "registry.norvik.example/norvik/protobuf-analytics-events";

// The host comes from the dictionary, and the path after it stays the same. Without a dictionary a
// built-in host is used.
TEST(AnalyticsEventEnvelopeTests, TypeURLPrefixFromTheInformationDictionary) {
    EXPECT_EQ(analyticsTypeURLPrefix(nullptr), "schema-registry.norvik.example/norvik/protobuf-analytics-events");
    PropertyList::Dictionary info{{"NVKSchemaRegistryHost", "registry.test:8443"}};
    EXPECT_EQ(analyticsTypeURLPrefix(&info), "registry.test:8443/norvik/protobuf-analytics-events");
    // An empty host, or one with a slash, a user part or a space, is ignored in favour of the
    // built-in one. A port is accepted, as the case above shows.
    for (const char* bad : {"", "a/b", "user@host", "host name"}) {
        PropertyList::Dictionary one{{"NVKSchemaRegistryHost", bad}};
        EXPECT_EQ(analyticsTypeURLPrefix(&one), analyticsTypeURLPrefix(nullptr)) << bad;
    }

    // A prefix with or without a trailing slash gives the same URL, with one slash before the type
    // name. An empty prefix still leaves that slash in front.
    const v1::AccessFlowEntry entry;
    EXPECT_EQ(analyticsTypeURL("h/p", entry), "h/p/protobuf_analytics_events.v1.AccessFlowEntry");
    EXPECT_EQ(analyticsTypeURL("h/p/", entry), "h/p/protobuf_analytics_events.v1.AccessFlowEntry");
    EXPECT_EQ(analyticsTypeURL("", entry), "/protobuf_analytics_events.v1.AccessFlowEntry");
}

// Enum values are expected by name and the packed event as plain properties beside its "@type".
// The nested values are compared whole, so a property for an unset field would fail the test.
TEST(AnalyticsEventEnvelopeTests, PackedAccessFlowEventBecomesEventProperties) {
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_name("protobuf_analytics_events.v1.AccessFlowEntry");
    envelope.set_event_type("client-ios");
    envelope.mutable_user_params()->set_auth_status("logged_in");
    auto& user = *envelope.mutable_statsig_metadata_v2()->mutable_user();
    (*user.mutable_custom())["workspace_id"] = "w";
    (*user.mutable_custom())["plan"] = "plus";

    v1::AccessFlowEntry entry;
    entry.set_auth_session_logging_id("5B2E8A4C-0D7F-4A51-9C3E-6F1B2D3A4C5E");
    entry.set_entry_point(v1::ACCESS_FLOW_ENTRY_POINT_KAVEL_LOGIN_WINDOW);
    entry.set_connection(v1::ACCESS_FLOW_CONNECTION_TYPE_APPLE);
    packAnalyticsEvent(*envelope.mutable_event_params(), entry, kPrefix);

    const auto properties = toEventProperties(envelope);
    // Asserted rather than expected, because the lines below dereference the result.
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->at("event_name"), EventPropertyValue("protobuf_analytics_events.v1.AccessFlowEntry"));
    EXPECT_EQ(properties->at("user_params"), EventPropertyValue(EventProperties{{"auth_status", "logged_in"}}));
    EXPECT_EQ(properties->at("event_params"),
              EventPropertyValue(EventProperties{
                  {"@type", kPrefix + "/protobuf_analytics_events.v1.AccessFlowEntry"},
                  {"auth_session_logging_id", "5B2E8A4C-0D7F-4A51-9C3E-6F1B2D3A4C5E"},
                  {"entry_point", "ACCESS_FLOW_ENTRY_POINT_KAVEL_LOGIN_WINDOW"},
                  {"connection", "ACCESS_FLOW_CONNECTION_TYPE_APPLE"},
              }));
    EXPECT_EQ(properties->at("statsig_metadata_v2"),
              EventPropertyValue(EventProperties{
                  {"user", EventProperties{{"custom", EventProperties{{"plan", "plus"}, {"workspace_id", "w"}}}}}}));
}

// Presence is part of equality: a field set to its default differs from an absent one. Map
// insertion order is not, while unknown fields are.
TEST(AnalyticsEventEnvelopeTests, EqualityAndHashing) {
    using Envelope = v1::AnalyticsEventEnvelope;
    struct Case {
        const char* name;
        std::function<void(Envelope&)> first;
        std::function<void(Envelope&)> second;
        bool equal;
    };
    // The keys are captured by value because the returned function runs after this call has ended.
    const auto withCustom = [](std::vector<const char*> keys) {
        return [keys](Envelope& e) {
            for (const char* key : keys) (*e.mutable_statsig_metadata_v2()->mutable_user()->mutable_custom())[key] = "v";
        };
    };
    const Case cases[] = {
        {"both empty", [](Envelope&) {}, [](Envelope&) {}, true},
        {"absent and present default", [](Envelope&) {}, [](Envelope& e) { e.set_event_type(""); }, false},
        {"absent and present empty message", [](Envelope&) {}, [](Envelope& e) { e.mutable_user_params(); }, false},
        {"same pairs, other order", withCustom({"a", "b", "c"}), withCustom({"c", "a", "b"}), true},
        {"other pairs", withCustom({"a"}), withCustom({"b"}), false},
        {"same unknown bytes", [](Envelope& e) { unknownFields(e).AddVarint(13, 1); },
         [](Envelope& e) { unknownFields(e).AddVarint(13, 1); }, true},
        {"unknown bytes differ", [](Envelope&) {}, [](Envelope& e) { unknownFields(e).AddVarint(13, 1); },
         false},
        {"packed events differ", [](Envelope& e) { packAnalyticsEvent(*e.mutable_event_params(), v1::AccessFlowEntry(), kPrefix); },
         [](Envelope& e) { packAnalyticsEvent(*e.mutable_event_params(), v1::AccessFlowSuccess(), kPrefix); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope first;
        Envelope second;
        c.first(first);
        c.second(second);
        EXPECT_EQ(first == second, c.equal);
        // Checked in both directions, so that a comparison looking at only one side's fields would
        // be caught.
        EXPECT_EQ(second == first, c.equal);
        // Equal envelopes must hash alike. Unequal ones may collide, so nothing is claimed about
        // their hashes.
        if (c.equal) {
            EXPECT_EQ(analyticsMessageHash(first), analyticsMessageHash(second));
        }
    }

    // Numbers compare by value: a negative zero equals zero and hashes alike;
    // not-a-number equals nothing, itself included.
    v1::ClientEventCounter zero;
    zero.set_metric_value(0.0);
    v1::ClientEventCounter negativeZero;
    negativeZero.set_metric_value(-0.0);
    EXPECT_TRUE(zero == negativeZero);
    EXPECT_EQ(analyticsMessageHash(zero), analyticsMessageHash(negativeZero));
    // The sign bit makes the encodings differ, which shows that the equality above cannot rest on
    // comparing serialised bytes.
    EXPECT_NE(zero.SerializeAsString(), negativeZero.SerializeAsString());
    v1::ClientEventCounter nan;
    nan.set_metric_value(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);

    // Messages of different types are never equal, even with the same bytes.
    EXPECT_FALSE(analyticsMessagesEqual(v1::AccessFlowEntry(), v1::AccessFlowSuccess()));

    // The untouched entry and the one with an empty but present `cta` are two different keys. The
    // third insert repeats the second, so the size stays at 2.
    std::unordered_set<v1::AccessFlowEntry, AnalyticsMessageHash, AnalyticsMessageEqual> entries;
    v1::AccessFlowEntry entry;
    entries.insert(entry);
    entry.set_cta("");
    entries.insert(entry);
    entries.insert(entry);
    EXPECT_EQ(entries.size(), 2u);
}

}  // namespace analytics_event_envelope_tests
