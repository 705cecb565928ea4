/*
 * Fills a local trace context and passes it through a local writer to get its header fields.
 */
#include "nvk/DatadogTracingHTTPHeaderWriter.h"

#include "nvk/DatadogHTTPHeadersWriter.h"

namespace nvk {

std::map<std::string, std::string> DatadogTracingHTTPHeaderWriter::traceHeaderFields() {
    DatadogHTTPHeadersWriter writer(100, DatadogTraceContextInjection::all);
    DatadogTraceContext context;
    context.traceID = DatadogTraceID::generate();
    context.spanID = DatadogTraceContext::generateSpanID();
    context.parentSpanID = std::nullopt;
    context.sampleRate = 100;
    context.isKept = true;
    context.rumViewID = std::nullopt;
    // Writing comes first, since the fields are read back from the writer.
    writer.write(context);
    return writer.traceHeaderFields();
}

}  // namespace nvk
