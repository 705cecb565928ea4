/*
 * Opens Sentry transactions for trace spans and hands them out as tokens. startSpan wraps a new
 * transaction in a SentryTraceSpan, whose startChild nests further spans and whose finish maps the
 * result through spanStatus. With the client disabled, or no transaction returned, the caller gets
 * a NoOpSpanToken instead of null.
 */
#include "nvk/SentryTraceEmitter.h"

#include "nvk/SentryCrashReporter.h"
#include "nvk/SentrySDK.h"

namespace nvk {

namespace {

// One client span behind its own lock: every operation on the span runs
// under it, and a child is started under its parent's.
class SentryTraceSpan final : public TraceToken {
public:
    explicit SentryTraceSpan(sentry::SpanPtr span) : span_(std::move(span)) {}

    std::shared_ptr<TraceToken> startChild(const TraceOperationName& operation) override {
        std::lock_guard lock(mutex_);
        return std::make_shared<SentryTraceSpan>(span_->startChild(operation.rawValue));
    }

    void finish(TraceSpanResult result) override {
        std::lock_guard lock(mutex_);
        span_->finish(SentryTraceEmitter::spanStatus(result));
    }

private:
    std::mutex mutex_;
    sentry::SpanPtr span_;
};

}  // namespace

// The comparison is false for zero, negative and NaN rates, so each of those keeps the emitter
// off.
bool SentryTraceEmitter::shouldEnable() {
    return sentryTracingConfigurationSetting().value().value.sampleRate > 0;
}

sentry::SpanStatus SentryTraceEmitter::spanStatus(TraceSpanResult result) {
    switch (result) {
        case TraceSpanResult::completed: return sentry::SpanStatus::ok;
        case TraceSpanResult::errored: return sentry::SpanStatus::internalError;
        case TraceSpanResult::cancelled: return sentry::SpanStatus::cancelled;
        case TraceSpanResult::abandoned: return sentry::SpanStatus::aborted;
    }
    return sentry::SpanStatus::undefined;
}

// Writes two lowercase digits per byte, high nibble first and without dashes: byte 0x3F adds "3f",
// so 16 bytes give 32 characters.
std::string SentryTraceEmitter::traceID(const UUID& uuid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : uuid.bytes()) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::shared_ptr<TraceToken> SentryTraceEmitter::startSpan(const std::optional<UUID>& traceIdentifier,
                                                          const std::string& name,
                                                          const TraceOperationName& operation) {
    if (!sentry::SentrySDK::isEnabled()) return std::make_shared<NoOpSpanToken>();
    sentry::SpanPtr transaction;
    if (traceIdentifier) {
        // Spans started with one identifier share a trace id, but each gets its own span id and no
        // parent, so they stand side by side in the trace. The sampling decision is left undecided
        // because there is no parent to inherit it from.
        sentry::TransactionContext context{name, operation.rawValue};
        context.traceId = traceID(*traceIdentifier);
        context.spanId = sentry::makeSpanId();
        context.parentSpanId = std::nullopt;
        context.parentSampled = sentry::SampleDecision::undecided;
        transaction = sentry::SentrySDK::startTransaction(std::move(context));
    } else {
        transaction = sentry::SentrySDK::startTransaction(name, operation.rawValue);
    }
    if (!transaction) return std::make_shared<NoOpSpanToken>();
    transaction->setOrigin(std::string(name_));
    return std::make_shared<SentryTraceSpan>(std::move(transaction));
}

}  // namespace nvk
