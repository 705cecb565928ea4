/*
 * Generates trace and span identifiers and turns a trace context into header fields. Each write
 * replaces the whole field set, which callers then read back from the writer.
 */
#include "nvk/DatadogHTTPHeadersWriter.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace nvk {

namespace {

std::uint64_t randomBits() {
    // One engine per thread, so no lock is needed.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

}  // namespace

DatadogTraceID DatadogTraceID::generate() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The seconds fill the upper 32 bits and the lower 32 stay zero: second 1 gives
    // 0000000100000000 in hex.
    return {static_cast<std::uint64_t>(seconds) << 32, randomBits()};
}

std::uint64_t DatadogTraceContext::generateSpanID() {
    // Positive 63-bit values, as the service's tracers make them.
    std::uint64_t id = 0;
    while (id == 0) id = randomBits() >> 1;
    return id;
}

void DatadogHTTPHeadersWriter::write(const DatadogTraceContext& context) {
    // Clearing first ensures that a write skipped below leaves no fields from an earlier request.
    fields_.clear();
    const bool sampled = context.isKept && samplingRate_ > 0;
    if (!sampled && injection_ == DatadogTraceContextInjection::sampled) return;
    fields_["x-datadog-trace-id"] = std::to_string(context.traceID.low);
    fields_["x-datadog-parent-id"] = std::to_string(context.spanID);
    fields_["x-datadog-sampling-priority"] = sampled ? "1" : "0";
    fields_["x-datadog-origin"] = "rum";
    // Sixteen hex digits plus the terminating zero.
    char high[17];
    std::snprintf(high, sizeof high, "%016llx", static_cast<unsigned long long>(context.traceID.high));
    fields_["x-datadog-tags"] = std::string("_dd.p.tid=") + high;
}

}  // namespace nvk
