// One structured event from the analytics facade to the product-analytics
// client's queue, against the envelope's own JSON conversion.
//
// - Analytics::trackProtobufEvent with SegmentService as the only service:
//   the envelope (device, user and experimentation metadata, the packed
//   event), its JSON properties, the client's event and enrichment, the
//   transport's append, the counter. The uploader posts to a loopback fake
//   between timed stretches. Goal: within 3x of the conversion below.
// - protobufJSONString of the same envelope (our writer), the library's
//   printer on it, and toEventProperties, for comparison.

#include "FakeSegmentService.h"
#include "nvk/Analytics.h"
#include "nvk/AnalyticsEventSchema.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/Bundle.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyList.h"
#include "nvk/SegmentAnalytics.h"
#include "nvk/SegmentService.h"
#include "nvk/Statsc.h"
#include "nvk/StatsigUser.h"
#include "nvk/StatsigValues.h"
#include "nvk/UUID.h"
#include "nvk/UserDefaults.h"

#include "access_flow_events.pb.h"
#include "analytics_event_envelope.pb.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace v1 = protobuf_analytics_events::v1;
using namespace std::chrono_literals;

class NoFlags final : public nvk::FeatureFlagService<nvk::StatsigFeatureFlag> {
public:
    std::string id() const override { return "bench"; }
    std::string name() const override { return "bench"; }
    std::string providerName() const override { return "bench"; }
    nvk::Async<void> loadFlags() override { co_return; }
    nvk::Async<void> forceReloadAllFlags() override { co_return; }
    nvk::Async<void> forceReload(std::vector<nvk::StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const nvk::StatsigFeatureFlag&) override { return false; }
    void clearUser() override {}
    void updateUser(const std::optional<nvk::FeatureFlagUser>&) override {}
};

// The counter each structured event records ends here; unconfigured, the
// metrics facade would keep every one.
class DiscardingStatsc final : public nvk::StatscServiceProtocol {
public:
    nvk::Async<void> setGlobalTags(nvk::StatscTags) override { co_return; }
    nvk::Async<void> count(nvk::StatscNamespace, std::string, nvk::StatscTags, std::int64_t,
                           std::optional<nvk::LogUserIdentity>, std::optional<nvk::StatscTags>, std::string,
                           std::uint64_t, std::string) override {
        co_return;
    }
    nvk::Async<void> histogram(nvk::StatscNamespace, std::string, nvk::StatscTags, double,
                               std::optional<nvk::LogUserIdentity>, std::optional<nvk::StatscTags>, std::string,
                               std::uint64_t, std::string) override {
        co_return;
    }
};

struct Setup {
    Setup() {
        nvk::Log::configure({}, {}, {});
        nvk::Statsc::configure({std::make_shared<DiscardingStatsc>()}, {});
        nvk::statsigFeatureFlagManager().registerFactory(
            [] { return std::make_shared<nvk::FeatureFlagManager<nvk::StatsigFeatureFlag>>(std::make_shared<NoFlags>()); });
        folder = std::filesystem::temp_directory_path() / ("segment-track-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        nvk::PropertyList::Dictionary info;
        info.set(std::string(nvk::SegmentService::kWriteKeyInfoKey), nvk::PropertyList("bench-key"));
        info.set(std::string(nvk::SegmentService::kAPIHostInfoKey), nvk::PropertyList(fake.apiHost()));
        info.set("NVKExtraCertificateAuthorityFile", nvk::PropertyList(nvk::test::FakeTelemetryServer::authorityFile()));
        std::ofstream(folder / "Info.plist") << nvk::PropertyList(info).xmlData();
        nvk::Bundle::setMain(nvk::Bundle::at(folder));
        nvk::SegmentService::setConfigurationHook([](nvk::SegmentConfiguration& configuration) {
            configuration.trackApplicationLifecycleEvents = nvk::SegmentLifecycleEvents::none;
            configuration.userDefaults = nvk::UserDefaults::make("segment-track-bench", std::nullopt);
            configuration.flushInterval = 200ms;
            configuration.storageDirectory.reset();
        });
        service = std::make_shared<nvk::SegmentService>();
        nvk::Analytics::configure({service});
        nvk::Analytics::setUserInfo(nvk::AnalyticsUserIdentity{.id = "user-1", .email = std::nullopt, .accountID = "account-1"},
                                    nvk::EventProperties{{"plan_type", "plus"}, {"is_norvik_internal", true}});
        nvk::Analytics::setDeviceID(nvk::AppGroupDeviceID{"device-1"});
        auto metadata = std::make_shared<nvk::StatsigMetadata>();
        // Every field, as the experimentation client fills them.
        metadata->stableID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
        metadata->sdkType = "nvk-cpp-client";
        metadata->sdkVersion = "1.0.0";
        metadata->sessionID = "6B29FC40-CA47-1067-B31D-00DD010662DA";
        metadata->appIdentifier = "com.norvik.kavel.installer";
        metadata->appVersion = "1.2";
        metadata->deviceModel = "x86_64";
        metadata->deviceOS = "Linux";
        metadata->locale = "en_GB";
        metadata->language = "en-GB";
        metadata->systemVersion = "6.1.0";
        metadata->systemName = "Linux";
        nvk::Analytics::updateStatsigMetadata(metadata);
        nvk::StatsigUser user;
        user.userID = "user-1";
        user.custom = {{"flag", true}, {"ratio", 1.5}, {"name", std::string("abc")}};
        nvk::Analytics::updateStatsigUser(std::make_shared<nvk::StatsigUser>(user));
    }

    nvk::test::FakeSegmentService fake;
    std::filesystem::path folder;
    std::shared_ptr<nvk::SegmentService> service;
};

// Never destroyed: the client's uploader keeps running until the process ends.
Setup& setup() {
    static auto* shared = new Setup;
    return *shared;
}

// The envelope trackProtobufEvent builds for the same event and state.
v1::AnalyticsEventEnvelope trackedEnvelope() {
    v1::AnalyticsEventEnvelope envelope;
    envelope.ParseFromString(setup().service->envelopeBytes(v1::AccessFlowEntry{}));
    return envelope;
}

void BM_AnalyticsTrackToClientQueue(benchmark::State& state) {
    auto& shared = setup();
    const v1::AccessFlowEntry event;
    std::size_t sinceDrain = 0;
    for (auto _ : state) {
        nvk::Analytics::trackProtobufEvent(event);
        // Untimed: the uploader catches up, so the queue never fills (a full
        // queue would drop events and report each drop to the main executor).
        if (++sinceDrain == 200) {
            state.PauseTiming();
            shared.service->client()->flush(10s);
            nvk::MainExecutor::shared().runUntilIdle();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_AnalyticsTrackToClientQueue);

void BM_EnvelopeJSONString(benchmark::State& state) {
    const auto envelope = trackedEnvelope();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::protobufJSONString(envelope));
}
BENCHMARK(BM_EnvelopeJSONString);

// The library's printer on the same envelope, as conversions ran before
// our own writer.
void BM_EnvelopeLibraryJSONString(benchmark::State& state) {
    const auto envelope = trackedEnvelope();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::protobufLibraryJSONString(envelope));
}
BENCHMARK(BM_EnvelopeLibraryJSONString);

void BM_EnvelopeEventProperties(benchmark::State& state) {
    const auto envelope = trackedEnvelope();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::toEventProperties(envelope));
}
BENCHMARK(BM_EnvelopeEventProperties);

}  // namespace
