// The product-analytics path of one protobuf event: the current metadata
// copied into a new envelope, the event packed under the schema registry's
// prefix, the envelope turned into event properties.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/SharedMetadataEnvelope.h"

#include "access_flow_events.pb.h"
#include "analytics_event_envelope.pb.h"

#include <benchmark/benchmark.h>

#include <google/protobuf/util/json_util.h>

namespace v1 = protobuf_analytics_events::v1;

namespace {

// No slash at the end, so analyticsTypeURL adds one before the message's full name: a packed
// entry's type URL ends in
// "protobuf-analytics-events/protobuf_analytics_events.v1.AccessFlowEntry".
const std::string kPrefix = "schema-registry.norvik.example/norvik/protobuf-analytics-events";

// One fixed set of metadata, filled completely by the constructor. The benchmarks hold it const,
// so the copying and the sharing variants start from the same field values.
struct CurrentMetadata {
    v1::AnalyticsEventUserParams user;
    v1::AnalyticsEventDeviceParams device;
    v1::StatsigMetadataV2 statsig;

    CurrentMetadata() {
        user.set_user_id("user-2PjL4kQwXrT8vN3mZ6aB1cD9");
        user.set_auth_status("logged_in");
        user.set_plan_type("plus");
        user.set_workspace_id("5d4c1f2e-9a8b-4c7d-b6e5-f4a3b2c1d0e9");
        // Singular fields track presence, so an explicit false still counts as set and differs
        // from leaving the field out.
        user.set_is_norvik_internal(false);
        device.set_user_agent("QuorREL/1.2025.150 (macOS 14.5; arm64; build 1751)");
        // Read by position: the setters below take values[0] to values[11] in this order, so
        // moving an entry puts its text in another field without a compile error. values[0] is
        // used twice, as the stable id and as the "stableID" custom id.
        const char* values[] = {"3F2A1B0C-9D8E-4F7A-B6C5-D4E3F2A1B0C9", "ios", "1.22.3", "8E7D6C5B-4A39-4281-9F0E-1D2C3B4A5968",
                                "com.norvik.vesk", "1.2025.150", "Mac15,6", "macOS", "en_US", "en", "14.5", "macOS"};
        statsig.set_stable_id(values[0]);
        statsig.set_sdk_type(values[1]);
        statsig.set_sdk_version(values[2]);
        statsig.set_session_id(values[3]);
        statsig.set_app_identifier(values[4]);
        statsig.set_app_version(values[5]);
        statsig.set_device_model(values[6]);
        statsig.set_device_os(values[7]);
        statsig.set_locale(values[8]);
        statsig.set_language(values[9]);
        statsig.set_system_version(values[10]);
        statsig.set_system_name(values[11]);
        // mutable_user() creates the nested message and marks it present. With its own strings and
        // two maps it makes a deep copy of statsig more than a flat run of fields.
        auto& statsigUser = *statsig.mutable_user();
        statsigUser.set_user_id(user.user_id());
        statsigUser.set_email("someone@example.com");
        statsigUser.set_locale("en_US");
        statsigUser.set_app_version("1.2025.150");
        (*statsigUser.mutable_custom_ids())["stableID"] = values[0];
        (*statsigUser.mutable_custom())["workspace_id"] = user.workspace_id();
        (*statsigUser.mutable_custom())["plan_type"] = "plus";
        (*statsigUser.mutable_custom())["is_norvik_internal"] = "false";
        (*statsigUser.mutable_custom())["app_build"] = "1751";
    }

    // Each mutable_ call makes the field present, and the assignment then copies the whole part,
    // nested messages and maps included. The source is left as it was, so one instance can fill
    // any number of envelopes.
    void copyInto(v1::AnalyticsEventEnvelope& envelope) const {
        *envelope.mutable_user_params() = user;
        *envelope.mutable_device_params() = device;
        *envelope.mutable_statsig_metadata_v2() = statsig;
    }
};

v1::AccessFlowEntry accessFlowEntry() {
    v1::AccessFlowEntry entry;
    entry.set_auth_session_logging_id("5B2E8A4C-0D7F-4A51-9C3E-6F1B2D3A4C5E");
    entry.set_action_type(v1::ACCESS_FLOW_ENTRY_ACTION_TYPE_LOGIN);
    entry.set_entry_point(v1::ACCESS_FLOW_ENTRY_POINT_KAVEL_LOGIN_WINDOW);
    entry.set_connection(v1::ACCESS_FLOW_CONNECTION_TYPE_APPLE);
    return entry;
}

// Leaves event_params absent, as the name says. Callers that need the event pack it themselves;
// the library's JSON benchmark uses the envelope as returned.
v1::AnalyticsEventEnvelope envelopeWithoutEvent(const CurrentMetadata& metadata) {
    v1::AnalyticsEventEnvelope envelope;
    envelope.set_event_name("protobuf_analytics_events.v1.AccessFlowEntry");
    envelope.set_event_id("9F1C0C3E-3C1B-4D43-9A43-1C1D1E1F2021");
    envelope.set_event_created_at("2025-05-01T09:30:00.250Z");
    envelope.set_event_type("client-ios");
    metadata.copyInto(envelope);
    return envelope;
}

// The goal's reference: the library's own JSON printer on the same envelope
// without the packed event (it cannot resolve the registry's prefix).
void BM_MessageToJsonStringWithoutEvent(benchmark::State& state) {
    const CurrentMetadata metadata;
    const auto envelope = envelopeWithoutEvent(metadata);
    google::protobuf::util::JsonPrintOptions options;
    // Keeps names such as event_name instead of eventName, the counterpart of protoFieldNames in
    // BM_PackedEnvelopeToJSON, so both print the same style of key.
    options.preserve_proto_field_names = true;
    for (auto _ : state) {
        // A new string each pass, so growing its buffer is part of the measured time.
        std::string text;
        benchmark::DoNotOptimize(google::protobuf::util::MessageToJsonString(envelope, &text, options));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_MessageToJsonStringWithoutEvent);

void BM_PackedEnvelopeToEventProperties(benchmark::State& state) {
    const CurrentMetadata metadata;
    // Built once before the loop, so copying the metadata is not timed here;
    // BM_CopyMetadataIntoEnvelope measures that step.
    auto envelope = envelopeWithoutEvent(metadata);
    const auto entry = accessFlowEntry();
    for (auto _ : state) {
        // After the first pass event_params already exists, and each later pass packs over the
        // same Any. The envelope therefore has the same content in every pass.
        nvk::packAnalyticsEvent(*envelope.mutable_event_params(), entry, kPrefix);
        auto properties = nvk::toEventProperties(envelope);
        benchmark::DoNotOptimize(properties);
    }
}
BENCHMARK(BM_PackedEnvelopeToEventProperties);

// The JSON text alone, without parsing it into properties.
void BM_PackedEnvelopeToJSON(benchmark::State& state) {
    const CurrentMetadata metadata;
    auto envelope = envelopeWithoutEvent(metadata);
    const auto entry = accessFlowEntry();
    for (auto _ : state) {
        nvk::packAnalyticsEvent(*envelope.mutable_event_params(), entry, kPrefix);
        // The time includes the packing above and the printing of the packed event, neither of
        // which is in the library's figure from BM_MessageToJsonStringWithoutEvent.
        auto text = nvk::protobufJSONString(envelope, {.protoFieldNames = true, .deterministic = true});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PackedEnvelopeToJSON);

// What every event pays: the current metadata copied into a new envelope.
void BM_CopyMetadataIntoEnvelope(benchmark::State& state) {
    const CurrentMetadata metadata;
    for (auto _ : state) {
        // Declared inside the loop so that every pass starts with absent fields and also pays for
        // freeing the copies.
        v1::AnalyticsEventEnvelope envelope;
        metadata.copyInto(envelope);
        benchmark::DoNotOptimize(envelope);
    }
}
BENCHMARK(BM_CopyMetadataIntoEnvelope);

// The same with the current metadata kept as shared snapshots.
void BM_ShareMetadataIntoEnvelope(benchmark::State& state) {
    const CurrentMetadata metadata;
    // The three deep copies happen here, outside the timed loop. These pointers also keep the
    // snapshots alive while the envelopes in the loop refer to them.
    const auto user = std::make_shared<const v1::AnalyticsEventUserParams>(metadata.user);
    const auto device = std::make_shared<const v1::AnalyticsEventDeviceParams>(metadata.device);
    const auto statsig = std::make_shared<const v1::StatsigMetadataV2>(metadata.statsig);
    for (auto _ : state) {
        nvk::SharedMetadataEnvelope envelope;
        // Passing the pointer by value copies it, which raises its reference count; no field of
        // the snapshot is copied. The count drops again when the envelope is destroyed at the end
        // of the pass.
        envelope.shareUserParams(user);
        envelope.shareDeviceParams(device);
        envelope.shareStatsigMetadataV2(statsig);
        benchmark::DoNotOptimize(envelope);
    }
}
BENCHMARK(BM_ShareMetadataIntoEnvelope);

// Measures copying a finished envelope whose metadata is shared. BM_CopyEnvelope is its
// counterpart with the same field values held in a plain message.
void BM_CopySharedMetadataEnvelope(benchmark::State& state) {
    const CurrentMetadata metadata;
    nvk::SharedMetadataEnvelope envelope(envelopeWithoutEvent(CurrentMetadata()));
    // Must come before the share calls: mutableEnvelope() first copies every shared part, so
    // packing afterwards would leave the envelope with metadata of its own and the loop would time
    // deep copies.
    nvk::packAnalyticsEvent(*envelope.mutableEnvelope().mutable_event_params(), accessFlowEntry(), kPrefix);
    // Replaces the envelope's own user params, which came from envelopeWithoutEvent, with a
    // snapshot; the next two lines do the same for the other parts.
    envelope.shareUserParams(std::make_shared<const v1::AnalyticsEventUserParams>(metadata.user));
    envelope.shareDeviceParams(std::make_shared<const v1::AnalyticsEventDeviceParams>(metadata.device));
    envelope.shareStatsigMetadataV2(std::make_shared<const v1::StatsigMetadataV2>(metadata.statsig));
    for (auto _ : state) {
        nvk::SharedMetadataEnvelope copy(envelope);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySharedMetadataEnvelope);

void BM_CopyEnvelope(benchmark::State& state) {
    const CurrentMetadata metadata;
    auto envelope = envelopeWithoutEvent(metadata);
    nvk::packAnalyticsEvent(*envelope.mutable_event_params(), accessFlowEntry(), kPrefix);
    for (auto _ : state) {
        // The generated copy constructor duplicates everything: the metadata, its maps and the
        // packed event's bytes.
        v1::AnalyticsEventEnvelope copy(envelope);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyEnvelope);

}  // namespace
