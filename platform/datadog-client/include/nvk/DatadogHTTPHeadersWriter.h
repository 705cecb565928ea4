#pragma once
// Writes Datadog trace-propagation header fields for an outgoing request:
// "x-datadog-trace-id" and "x-datadog-parent-id" (decimal, the low 64 bits
// of the trace identifier and the span identifier),
// "x-datadog-sampling-priority" ("1" sampled in, "0" out),
// "x-datadog-origin" ("rum") and "x-datadog-tags" with the high 64 bits of
// the trace identifier ("_dd.p.tid=" + 16 lower-case hex digits).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace nvk {

struct DatadogTraceID {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // A fresh random 128-bit identifier whose high half starts with the
    // current time in seconds (the service's convention).
    static DatadogTraceID generate();
};

struct DatadogTraceContext {
    DatadogTraceID traceID;
    std::uint64_t spanID = 0;
    std::optional<std::uint64_t> parentSpanID;
    double sampleRate = 100;
    bool isKept = true;
    std::optional<std::string> rumViewID;

    static std::uint64_t generateSpanID();
};

enum class DatadogTraceContextInjection { all, sampled };

class DatadogHTTPHeadersWriter {
public:
    DatadogHTTPHeadersWriter(double samplingRate, DatadogTraceContextInjection injection)
        : samplingRate_(samplingRate), injection_(injection) {}

    void write(const DatadogTraceContext& context);
    const std::map<std::string, std::string>& traceHeaderFields() const noexcept { return fields_; }

private:
    double samplingRate_;
    DatadogTraceContextInjection injection_;
    std::map<std::string, std::string> fields_;
};

}  // namespace nvk
