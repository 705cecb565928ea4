#pragma once
// Datadog trace headers for an outgoing request, made by the log-intake
// client's writer: a fresh trace context, sampled in at a rate of 100,
// written into every request's fields. Nothing calls it yet; it is kept
// for requests that join a trace.

#include <map>
#include <string>

namespace nvk {

struct DatadogTracingHTTPHeaderWriter {
    DatadogTracingHTTPHeaderWriter() = delete;

    // Header name to value, for a new trace and span identifier with no
    // parent span and no real-user-monitoring view.
    static std::map<std::string, std::string> traceHeaderFields();
};

}  // namespace nvk
