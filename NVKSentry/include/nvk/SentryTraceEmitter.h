#pragma once
// The trace back-end of the logging facade: spans become transactions and
// child spans of the crash-reporting client. Used only when the stored
// tracing configuration has a sample rate above 0.

#include "nvk/SentrySpan.h"
#include "nvk/TraceEmitting.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace nvk {

class SentryTraceEmitter final : public TraceEmitting {
public:
    explicit SentryTraceEmitter(std::string_view name) : name_(name) {}

    static bool shouldEnable();
    static void setUpTracing(const LogAttributes&) {}

    std::string_view name() const override { return name_; }
    std::shared_ptr<TraceToken> startSpan(const std::optional<UUID>& traceID, const std::string& name,
                                          const TraceOperationName& operation) override;

    // The client's span status of a result.
    static sentry::SpanStatus spanStatus(TraceSpanResult result);
    // The client's trace identifier of a UUID: its 32 hexadecimal digits.
    static std::string traceID(const UUID& uuid);

private:
    std::string_view name_;
};

}  // namespace nvk
