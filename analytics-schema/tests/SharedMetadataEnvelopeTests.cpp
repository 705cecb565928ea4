/*
 * Checks that SharedMetadataEnvelope keeps an analytics envelope's content through copy,
 * assignment and move, and that a metadata message handed over by shared pointer stays one object
 * until it is written. The first test fills an envelope completely and compares copies with it,
 * first with the parts owned, then with three of them shared. The second uses addresses to prove
 * sharing, then edits one copy and checks that the snapshot and the other envelope are unchanged.
 */
#include "nvk/SharedMetadataEnvelope.h"

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"

#include "SchemaTestSupport.h"

#include <gtest/gtest.h>

using namespace nvk;
using namespace nvk::test_support;

namespace shared_metadata_envelope_tests {

namespace v1 = protobuf_analytics_events::v1;

// Values are non-empty so that a field dropped by a copy shows up as a difference.
v1::AnalyticsEventEnvelope everyField() {
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_name("n");
    envelope.set_event_class("c");
    envelope.set_event_id("i");
    envelope.set_event_created_at("t");
    envelope.set_event_type("client-ios");
    envelope.mutable_user_params()->set_user_id("u");
    envelope.mutable_device_params()->set_user_agent("a");
    packAnalyticsEvent(*envelope.mutable_event_params(), v1::ClientMetadata(), "p");
    envelope.mutable_statsig()->set_session_id("s");
    envelope.set_punch_out_info_token("o");
    envelope.mutable_client_metadata()->set_name("m");
    envelope.mutable_statsig_metadata_v2()->set_stable_id("x");
    // Goes into the unknown field set and encodes as 68 01: the tag is 13 << 3 | 0 = 0x68, then
    // the value 1.
    unknownFields(envelope).AddVarint(13, 1);
    return envelope;
}

TEST(SharedMetadataEnvelopeTests, CopiesKeepEveryField) {
    const auto all = everyField();
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    all.GetReflection()->ListFields(all, &fields);
    // ListFields returns only declared fields that are set, so a field added to the schema fails
    // here until everyField() fills it. The unknown field 13 is not counted.
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(v1::AnalyticsEventEnvelope::descriptor()->field_count()));

    const SharedMetadataEnvelope owned(all);
    const SharedMetadataEnvelope ownedCopy(owned);
    EXPECT_TRUE(analyticsMessagesEqual(ownedCopy.envelope(), all));

    SharedMetadataEnvelope shared(all);
    shared.shareUserParams(std::make_shared<const v1::AnalyticsEventUserParams>(all.user_params()));
    shared.shareDeviceParams(std::make_shared<const v1::AnalyticsEventDeviceParams>(all.device_params()));
    shared.shareStatsigMetadataV2(std::make_shared<const v1::StatsigMetadataV2>(all.statsig_metadata_v2()));
    SharedMetadataEnvelope sharedCopy(shared);
    EXPECT_TRUE(analyticsMessagesEqual(sharedCopy.envelope(), all));
    // A deep copy would also compare equal; only the same address shows that the message is
    // shared.
    EXPECT_EQ(&sharedCopy.envelope().user_params(), &shared.envelope().user_params());
    EXPECT_EQ(hexBytes(sharedCopy.envelope().SerializeAsString()), hexBytes(all.SerializeAsString()));

    SharedMetadataEnvelope assigned;
    // Must precede the move below, which may leave sharedCopy without its content.
    assigned = sharedCopy;
    SharedMetadataEnvelope moved(std::move(sharedCopy));
    EXPECT_TRUE(assigned == moved);
    EXPECT_TRUE(analyticsMessagesEqual(moved.envelope(), all));
}

TEST(SharedMetadataEnvelopeTests, SnapshotsAreSharedUntilWritten) {
    auto snapshot = std::make_shared<v1::StatsigMetadataV2>();
    snapshot->set_stable_id("stable");
    (*snapshot->mutable_user()->mutable_custom())["workspace_id"] = "w";

    SharedMetadataEnvelope first;
    first.mutableEnvelope().set_event_type("client-ios");
    first.shareStatsigMetadataV2(snapshot);
    SharedMetadataEnvelope second = first;
    EXPECT_EQ(&first.envelope().statsig_metadata_v2(), snapshot.get());
    EXPECT_EQ(&second.envelope().statsig_metadata_v2(), snapshot.get());

    // A caller's override changes only its own envelope.
    second.mutableStatsigMetadataV2().mutable_user()->mutable_custom()->erase("workspace_id");
    // The erase reached a private copy: one entry remains in the snapshot and in first, none in
    // second.
    EXPECT_EQ(snapshot->user().custom().size(), 1u);
    EXPECT_EQ(first.envelope().statsig_metadata_v2().user().custom().size(), 1u);
    EXPECT_TRUE(second.envelope().statsig_metadata_v2().user().custom().empty());
    EXPECT_FALSE(first == second);

    const auto properties = toEventProperties(first.envelope());
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->at("statsig_metadata_v2"),
              EventPropertyValue(EventProperties{{"stable_id", "stable"},
                                                 {"user", EventProperties{{"custom", EventProperties{{"workspace_id", "w"}}}}}}));

    // Null clears the field in this envelope only; the snapshot lives on through the test's own
    // pointer.
    first.shareStatsigMetadataV2(nullptr);
    EXPECT_FALSE(first.envelope().has_statsig_metadata_v2());
    EXPECT_EQ(snapshot->stable_id(), "stable");
}

}  // namespace shared_metadata_envelope_tests
