// The 55-field voice connection set-up event: equality and hashing by the
// schema's rules against the library's MessageDifferencer, its JSON form,
// and what a copy costs.

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"

#include "quorrel_chat_events.pb.h"

#include <benchmark/benchmark.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>

namespace v1 = protobuf_analytics_events::v1;

namespace {

// Every field present: times as milliseconds since the epoch with a
// fraction, the two enumerations, the prefetch text and three flags.
v1::QuorrelVoiceConnectionSetupData fullSetup() {
    v1::QuorrelVoiceConnectionSetupData setup;
    // Reflection reaches the time fields by type, so a double field added to the schema is filled
    // without a change here. A new field of another type stays absent until it is set below.
    const auto* descriptor = setup.GetDescriptor();
    const auto* reflection = setup.GetReflection();
    double time = 1751022000123.25;
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE) {
            reflection->SetDouble(&setup, field, time);
            // Gives each time its own value: the first double field gets 1751022000123.25, the
            // second 1751022000140.75, the third 1751022000158.25.
            time += 17.5;
        }
    }
    setup.set_surface(v1::QUORREL_SURFACE_COMPOSER);
    setup.set_microphone_permission_state(v1::QUORREL_MICROPHONE_PERMISSIONS_STATE_GRANTED);
    setup.set_get_status_is_prefetch("true");
    // Repeated fields compare in order, so two messages match only if their flags were added in
    // the same sequence.
    for (const char* flag : {"voice_transport_v2", "prefetch_status", "quality_monitor"}) setup.add_client_flags(flag);
    return setup;
}

void BM_CopyFullSetup(benchmark::State& state) {
    const auto setup = fullSetup();
    for (auto _ : state) {
        v1::QuorrelVoiceConnectionSetupData copy(setup);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyFullSetup);

void BM_AnalyticsMessagesEqual(benchmark::State& state) {
    // Two separately built messages with equal content: no differing field can end the comparison
    // early, and they are not the same object, so this is the full-length case.
    const auto a = fullSetup();
    const auto b = fullSetup();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::analyticsMessagesEqual(a, b));
}
BENCHMARK(BM_AnalyticsMessagesEqual);

void BM_MessageDifferencerEquals(benchmark::State& state) {
    // The same pair as in BM_AnalyticsMessagesEqual, so the two timings differ by the comparison
    // method alone.
    const auto a = fullSetup();
    const auto b = fullSetup();
    for (auto _ : state) benchmark::DoNotOptimize(google::protobuf::util::MessageDifferencer::Equals(a, b));
}
BENCHMARK(BM_MessageDifferencerEquals);

void BM_AnalyticsMessageHash(benchmark::State& state) {
    const auto setup = fullSetup();
    // For the chat product's events the hash takes strings in NFC, to agree with an equality that
    // treats canonically equivalent text as equal; that work is part of this figure.
    for (auto _ : state) benchmark::DoNotOptimize(nvk::analyticsMessageHash(setup));
}
BENCHMARK(BM_AnalyticsMessageHash);

void BM_ProtobufJSONString(benchmark::State& state) {
    const auto setup = fullSetup();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::protobufJSONString(setup));
}
BENCHMARK(BM_ProtobufJSONString);

void BM_ProtobufLibraryJSONString(benchmark::State& state) {
    const auto setup = fullSetup();
    // Same input as BM_ProtobufJSONString and likewise no options passed, so the two figures can
    // be set side by side.
    for (auto _ : state) benchmark::DoNotOptimize(nvk::protobufLibraryJSONString(setup));
}
BENCHMARK(BM_ProtobufLibraryJSONString);

}  // namespace
