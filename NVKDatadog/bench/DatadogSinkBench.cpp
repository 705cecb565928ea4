// What the Datadog sink costs the logging thread and how fast its records
// leave the process:
// - Log.info through the facade to the sink on 1 and 4 threads, the intake
//   being a loopback fake, with per-call p99 and maximum; a bare
//   mutex-and-deque push of a record-sized string as the floor;
// - 1,000 records uploaded to the fake: through the sink, through one
//   transport batch, and by the curl tool posting the same gzip body;
// - Log.info again while the fake is down (503) or answers after 5 s: the
//   logging thread must not notice.
#include "FakeTelemetryServer.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogLogger.h"
#include "nvk/DatadogLogs.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Gzip.h"
#include "nvk/Log.h"
#include "nvk/PropertyList.h"
#include "nvk/TelemetryTransport.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Runs Google Benchmark cases against two loopback fakes set up by one process-wide Environment,
// which main creates before the cases run. The logging cases go through timedLoop, which times
// each call on its own thread, and reportTransport adds what the sink's transport dropped or
// failed meanwhile. The upload cases time whole rounds of 1,000 records and clear the fake between
// rounds with the timer paused. Cases share the sink, its queue and the intake's status and delay,
// so the order in which they are registered matters. The variable below is the process environment
// handed to the curl child.
extern char** environ;

namespace nvk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every gate off, without starting the experimentation client.
class GatesOff final : public FeatureFlagService<StatsigFeatureFlag> {
public:
    std::string id() const override { return "StatsigFeatureFlags"; }
    std::string name() const override { return "StatsigFeatureFlags"; }
    std::string providerName() const override { return "StatsigFeatureFlags"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    // With each gate off, shouldEnable() is true, no event mapper samples records away and no
    // custom endpoint replaces the intake host set in Environment.
    bool isEnabled(const StatsigFeatureFlag&) override { return false; }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
};

struct Environment {
    // The process id in the name keeps two runs at the same time out of each other's files.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("dd-sink-bench-" + std::to_string(::getpid()));
    test::FakeTelemetryServer intake;
    // Separate from the intake, so the 503 status and the 5 s delay set there do not touch the
    // batch and curl uploads.
    test::FakeTelemetryServer uploads;

    // The order counts: the data directory, the property list and the flag factory must be in
    // place before Log::configure, because setting up the sink reads the token, the storage path
    // and the gates.
    Environment() {
        std::filesystem::create_directories(directory / "data");
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        PropertyList::Dictionary info;
        // setUpLogging reads this key in a build other than kavel, and an empty value would leave
        // the client instance inert.
        info.set(std::string(DatadogLogger::kChatClientTokenKey), PropertyList("pub00000000000000000000000000000000"));
        info.set(std::string(kDatadogIntakeHostKey), PropertyList(intake.host()));
        info.set("NVKExtraCertificateAuthorityFile", PropertyList(test::FakeTelemetryServer::authorityFile()));
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before Bundle::at opens the directory.
        std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory));
        // Registered before the sink is configured, since the flag service keeps the first value
        // it evaluated for the rest of the process.
        statsigFeatureFlagManager().registerFactory(
            [] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(std::make_shared<GatesOff>()); });
        Log::configure({loggerType<DatadogLogger>()}, {}, {{"ios.app", "installer"}, {"ios.build", "1.0 (100)"}});
        // Tracking makes each record carry the "ios.feature_flags" and "ios.experiments" objects,
        // so their cost is part of what is measured.
        DatadogLogger::enableFeatureFlagTracking();
        DatadogLogger::enableExperimentTracking();
    }

    // Usable only once the Environment constructor has configured the sink, as neither pointer is
    // checked.
    static TelemetryTransport& sinkTransport() {
        return *DatadogCore::instance(DatadogLogger::instanceName())->logs()->transport();
    }
};

Environment* environment = nullptr;

const Log& installerLog() {
    static const auto* log = new Log("installer");
    return *log;
}

// The record has the same message, step and changing byte count as those in UploadBody, which
// keeps the upload cases comparable.
void logOneEntry(const Log& log, std::int64_t i) {
    log.info("Download progress", {.attributes = LogAttributes{{"bytes", i}, {"step", "download"}}},
             NVK_LOG_SITE("downloadDidWriteData(_:)"));
}

struct Latencies {
    std::vector<std::uint32_t> nanoseconds;
    // Room for 1,048,576 samples of 4 bytes, 4 MiB per thread, is taken up front so that no
    // reallocation falls into the measured loop.
    Latencies() { nanoseconds.reserve(1u << 20); }
    void report(benchmark::State& state) {
        if (nanoseconds.empty()) return;
        // The index of the 99th percentile: 1,000 samples give 990, with nine larger or equal
        // values after it, and a single sample gives 0, so it stays in range. nth_element then
        // puts the right value there without a full sort; it reorders the samples, which the sum
        // and maximum do not mind.
        auto p99 = nanoseconds.begin() + static_cast<std::ptrdiff_t>(nanoseconds.size() * 99 / 100);
        std::nth_element(nanoseconds.begin(), p99, nanoseconds.end());
        double total = 0;
        for (const auto value : nanoseconds) total += value;
        const double maximum = *std::max_element(nanoseconds.begin(), nanoseconds.end());
        // Per call on each thread (kAvgThreads averages the threads' figures).
        state.counters["mean_us"] =
            benchmark::Counter(total / static_cast<double>(nanoseconds.size()) / 1000.0, benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(*p99 / 1000.0, benchmark::Counter::kAvgThreads);
        state.counters["max_us"] = benchmark::Counter(maximum / 1000.0, benchmark::Counter::kAvgThreads);
    }
};

// Each benchmark thread runs its own copy with its own samples and its own counter from 0, so the
// measuring adds no sharing between threads. The library's own time per iteration also includes
// the two clock reads and the store; the mean_us, p99_us and max_us counters leave the store out.
template <class F>
void timedLoop(benchmark::State& state, F&& call) {
    Latencies latencies;
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        call(i++);
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        // Once the reserved room is full, later calls still run but are not sampled, so the
        // percentiles describe the first million or so calls of a long run.
        if (latencies.nanoseconds.size() < latencies.nanoseconds.capacity()) {
            // Clamped to 32 bits, about 4.29 s: a call that blocked for 5 s would be stored as
            // 4,294,967,295 ns rather than wrap round to a small number.
            latencies.nanoseconds.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(elapsed, UINT32_MAX)));
        }
    }
    latencies.report(state);
}

void reportTransport(benchmark::State& state, const TelemetryTransportStatistics& before) {
    // The statistics belong to the one shared transport and plain counters are summed over
    // threads, so four threads reporting would show four times the figure.
    if (state.thread_index() != 0) return;
    const auto after = Environment::sinkTransport().statistics();
    // The totals run on across benchmarks; subtracting the earlier snapshot leaves this run's
    // share.
    state.counters["dropped_full"] = static_cast<double>(after.droppedQueueFull - before.droppedQueueFull);
    state.counters["failed_posts"] = static_cast<double>(after.failedAttempts - before.failedAttempts);
}

void logInfoToTheSink(benchmark::State& state) {
    const auto before = Environment::sinkTransport().statistics();
    const Log& log = installerLog();
    timedLoop(state, [&](std::int64_t i) { logOneEntry(log, i); });
    reportTransport(state, before);
}

void BM_LogInfo_DatadogSink(benchmark::State& state) {
    // One thread prepares the fake for all. The library holds the threads at the start of the
    // timed loop until each has arrived, so none logs under the old settings.
    if (state.thread_index() == 0) {
        environment->intake.setStatus(202);
        environment->intake.setDelay(0ms);
        environment->intake.clear();
    }
    logInfoToTheSink(state);
}
BENCHMARK(BM_LogInfo_DatadogSink)->Threads(1)->Threads(4)->UseRealTime();

// The floor: one lock and a push of an owned record-sized string.
void BM_MutexDequePush(benchmark::State& state) {
    // Static, so all threads contend for the same lock and queue, as they do in the sink.
    static std::mutex mutex;
    static std::deque<std::string> queue;
    const std::string record(360, 'x');
    timedLoop(state, [&](std::int64_t) {
        // The copy, and the allocation a 360-byte string needs, happen before the lock is taken,
        // so the lock covers only the queue work.
        std::string item = record;
        std::lock_guard lock(mutex);
        // Dropping the oldest entry at 8,192 bounds the queue to about 2.9 MB of text (8,192 times
        // 360 bytes) however long the run lasts.
        if (queue.size() >= 8192) queue.pop_front();
        queue.push_back(std::move(item));
    });
}
BENCHMARK(BM_MutexDequePush)->Threads(1)->Threads(4)->UseRealTime();

// 1,000 records of the sink's shape, and the gzip JSON array they make.
struct UploadBody {
    std::vector<std::string> records;
    std::string gzip;
    std::filesystem::path file;

    // Needs the environment pointer for the file's path, so it must not run before main has set
    // it.
    UploadBody() {
        std::string framed = "[";
        for (int i = 0; i < 1000; ++i) {
            nlohmann::json record = {{"date", "2026-01-01T12:00:00.000Z"},
                                     {"status", "info"},
                                     {"message", "installer: Download progress"},
                                     {"service", "com.norvik.installer"},
                                     {"logger.name", "installer"},
                                     {"logger.version", "1.0"},
                                     {"logger.thread_name", "main"},
                                     {"ddtags", "env:release,version:1.0"},
                                     {"usr.id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
                                     {"ios.app", "installer"},
                                     {"ios_app_state", "active"},
                                     {"ios.foreground_interval_id", "9C1B6A55-7D1A-4E0F-8E3B-2E7F7C0A9B11"},
                                     {"ios.feature_flags", nlohmann::json::object()},
                                     {"ios.experiments", nlohmann::json::object()},
                                     {"bytes", i * 65536},
                                     {"step", "download"}};
            records.push_back(record.dump());
            // A comma goes before each record but the first, which makes the joined text a valid
            // JSON array.
            if (i) framed += ",";
            framed += records.back();
        }
        framed += "]";
        gzip = gzipCompress(framed);
        file = environment->directory / "body.json.gz";
        std::ofstream(file, std::ios::binary) << gzip;
    }
};

// Built once on first use; both callers fetch it before their loop, so building and compressing
// are not timed.
const UploadBody& uploadBody() {
    static const auto* body = new UploadBody;
    return *body;
}

// Through the facade and the sink: two batches of 500, each spooled, then
// sent on the transport's connection.
void BM_Upload1000Records_DatadogSink(benchmark::State& state) {
    // The intake's status and delay are not set here: the case relies on the 202 without delay
    // left by BM_LogInfo_DatadogSink, and so must stay ahead of the two cases that slow or fail
    // the fake.
    auto& transport = Environment::sinkTransport();
    const Log& log = installerLog();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) logOneEntry(log, i);
        if (!transport.flush(60s)) state.SkipWithError("flush timed out");
        state.PauseTiming();
        environment->intake.clear();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the elapsed time: 10 iterations in 2 s are 10,000 records,
    // shown as 5,000 per second.
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1000), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Upload1000Records_DatadogSink)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same records as one batch: the very gzip body curl posts below.
void BM_Upload1000Records_OneTransportBatch(benchmark::State& state) {
    TelemetryTransportConfiguration configuration(*URL::parse(environment->uploads.url("/api/v2/logs")));
    configuration.name = "bench";
    // A batch holds all 1,000 records, and the 60 s interval keeps the timer from sending a partly
    // filled one, so flush decides when it leaves.
    configuration.maxBatchItems = 1000;
    configuration.uploadInterval = 60s;
    configuration.session.extraCertificateAuthorityFile = test::FakeTelemetryServer::authorityFile();
    TelemetryTransport transport(configuration);
    const auto& body = uploadBody();
    for (auto _ : state) {
        for (const auto& record : body.records) transport.enqueue(record);
        if (!transport.flush(60s)) state.SkipWithError("flush timed out");
        state.PauseTiming();
        environment->uploads.clear();
        state.ResumeTiming();
    }
    state.counters["gzip_bytes"] = static_cast<double>(body.gzip.size());
}
BENCHMARK(BM_Upload1000Records_OneTransportBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// curl(1) posting that body: a process, a TLS handshake and one POST.
void BM_Upload1000Records_CurlTool(benchmark::State& state) {
    const auto& body = uploadBody();
    const std::string url = environment->uploads.url("/api/v2/logs");
    const std::string authority = test::FakeTelemetryServer::authorityFile();
    // The leading "@" tells curl to read the body from the file, and --data-binary posts its bytes
    // unchanged.
    const std::string data = "@" + body.file.string();
    std::vector<std::string> arguments = {"curl", "-sS", "-o", "/dev/null", "--cacert", authority,
                                          "-H", "Content-Type: application/json", "-H", "Content-Encoding: gzip",
                                          "--data-binary", data, url};
    // The pointers lead into the strings of arguments, which must not be changed or resized while
    // argv is in use. posix_spawnp needs the closing null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        // posix_spawnp returns an error number, not -1. On failure there is no child to wait for,
        // so the loop ends here.
        if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl not found");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
        state.PauseTiming();
        environment->uploads.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Upload1000Records_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The intake fails every POST: the uploader backs off, the queue fills and
// refuses (constant time); the logging thread carries on.
void BM_LogInfo_DatadogSink_FakeDown(benchmark::State& state) {
    if (state.thread_index() == 0) {
        // Without a delay the 503 comes back at once, so the uploader meets failures rather than
        // slow answers.
        environment->intake.setDelay(0ms);
        environment->intake.setStatus(503);
    }
    logInfoToTheSink(state);
}
BENCHMARK(BM_LogInfo_DatadogSink_FakeDown)->Threads(1)->Threads(4)->UseRealTime()->MinTime(3.0);

// The intake takes every POST but answers 5 s later.
void BM_LogInfo_DatadogSink_FakeAnswersIn5s(benchmark::State& state) {
    if (state.thread_index() == 0) {
        environment->intake.setStatus(202);
        // If logging ever waited for an answer, max_us would show it in seconds.
        environment->intake.setDelay(5s);
    }
    logInfoToTheSink(state);
}
BENCHMARK(BM_LogInfo_DatadogSink_FakeAnswersIn5s)->Threads(1)->Threads(4)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace nvk

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Checked before the Environment exists, so a mistyped option leaves no directory behind.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    nvk::environment = new nvk::Environment;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sink's transport lives as long as the logging facade (the whole
    // process) and may be waiting on the slow fake: leave without tearing
    // down what it still uses.
    std::filesystem::remove_all(nvk::environment->directory);
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered benchmark
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(0);
}
