// Cost of an entry delivered to three no-op sinks, with and without
// attributes, on one and on eight threads; and of a refused entry.
#include "nvk/Log.h"

#include <benchmark/benchmark.h>

namespace nvk {
namespace {

class NoOpSink final : public LoggerProtocol {
public:
    explicit NoOpSink(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    void log(LogLevel, const std::string& message, const ErrorPtr&, const std::optional<LogUserIdentity>&,
             const std::optional<LogAttributes>&, const std::optional<LogAttributes>& attributes,
             const SourceLocation& location) override {
        // These three calls make the arguments count as used, so the compiler cannot drop the work
        // of producing them from the measurement.
        benchmark::DoNotOptimize(message.data());
        benchmark::DoNotOptimize(&attributes);
        benchmark::DoNotOptimize(location.line);
    }
    void reportAssertionFailure(const std::string&, const ErrorPtr&, const std::optional<LogUserIdentity>&,
                                const std::optional<LogAttributes>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) override {}

private:
    // A view, not a copy: the text behind it must outlive the sink.
    std::string_view name_;
};

class NoOpSinkType final : public LoggerType {
public:
    std::shared_ptr<LoggerProtocol> makeLogger(std::string_view name) const override {
        return std::make_shared<NoOpSink>(name);
    }
    bool shouldEnable() const override { return true; }
    void setUpLogging(const LogAttributes&) const override {}
    void setUserIdentity(const std::optional<LogUserIdentity>&, const LogAttributes&) const override {}
    void setGlobalAttributes(const LogAttributes&) const override {}
    void logFeatureGateEvaluation(const std::string&, bool, const std::string&, const std::optional<LogUserIdentity>&,
                                  const std::optional<LogAttributes>&, const SourceLocation&) const override {}
    void logParameterEvaluation(const std::string&, const std::string&, const LogAttributeValue&,
                                const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                const SourceLocation&) const override {}
};

// The static initializer runs once even when eight threads arrive together; the others wait for
// it. Logging is therefore configured a single time, and the log is never deleted, so no
// destructor runs at exit. Benchmarks call this before their loop to keep the set-up out of the
// timing.
const Log& configuredLog() {
    static const Log* log = [] {
        Log::configure({std::make_shared<NoOpSinkType>(), std::make_shared<NoOpSinkType>(),
                        std::make_shared<NoOpSinkType>()},
                       {}, {});
        return new Log("installer");
    }();
    return *log;
}

void BM_LogInfo_ThreeSinks(benchmark::State& state) {
    const Log& log = configuredLog();
    // The call site is passed explicitly here. The next benchmark leaves it out, so the difference
    // between the two is the cost of the default location.
    for (auto _ : state) log.info("Download finished", {}, NVK_LOG_SITE("run()"));
}
// Wall-clock time rather than CPU time, so that time threads spend waiting for each other counts
// in the eight-thread run.
BENCHMARK(BM_LogInfo_ThreeSinks)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogInfo_ThreeSinks_CompilerCallSite(benchmark::State& state) {
    const Log& log = configuredLog();
    for (auto _ : state) log.info("Download finished");
}
BENCHMARK(BM_LogInfo_ThreeSinks_CompilerCallSite)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogInfo_ThreeSinks_FiveAttributes(benchmark::State& state) {
    const Log& log = configuredLog();
    const std::string path = "/Applications/QuorREL Kavel.app";
    // The path string is made once outside the loop, but the attribute list is built anew on each
    // pass and is part of the measured cost.
    for (auto _ : state) {
        log.info("Installation finished",
                 {.attributeKeyPrefix = "installer",
                  .attributes = {{"bytes", 1234567}, {"path", path}, {"seconds", 12.5}, {"retry", false},
                                 {"step", "copy"}}},
                 NVK_LOG_SITE("install()"));
    }
}
BENCHMARK(BM_LogInfo_ThreeSinks_FiveAttributes)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogInfo_RefusedByDisabledLog(benchmark::State& state) {
    // Shared by all threads and refused by its own option, so this benchmark does not need
    // configuredLog().
    static const Log* log = new Log("off", {.isDisabled = true});
    const std::string path = "/tmp";
    for (auto _ : state) {
        // Message and attributes are passed as callables, so a refused entry need not build the
        // string or the map.
        log->info([&] { return "Installed at " + path; },
                  {.attributes = [&] { return std::optional<LogAttributes>(LogAttributes{{"path", path}}); }},
                  NVK_LOG_SITE("install()"));
    }
}
BENCHMARK(BM_LogInfo_RefusedByDisabledLog)->Threads(1)->Threads(8)->UseRealTime();

// The refusal comes from the context provider instead of the log's own option, so the cost of
// asking the provider is included. The message is a plain literal, which leaves nothing to defer.
void BM_LogInfo_RefusedByContext(benchmark::State& state) {
    static const Log* log = new Log(
        "ctx", {.contextProvider = std::make_shared<DefaultLogContextProvider>(LogContext{.isDisabled = true})});
    for (auto _ : state) log->info("Download finished", {}, NVK_LOG_SITE("run()"));
}
BENCHMARK(BM_LogInfo_RefusedByContext)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace nvk
