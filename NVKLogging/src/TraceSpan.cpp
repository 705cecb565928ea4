#include "LogInternal.h"

namespace nvk {

namespace {

using TokenList = std::shared_ptr<const std::vector<std::shared_ptr<TraceToken>>>;

// A span on every emitter of a log. The underlying tokens arrive through
// `spans` (configured by the action that started them); `didEnd` makes
// sure exactly one finish reaches them, whether it comes from finish() or
// from the release of the last reference.
class TraceSpan final : public TraceToken {
public:
    TraceSpan() = default;
    TraceSpan(const TraceSpan&) = delete;
    TraceSpan& operator=(const TraceSpan&) = delete;

    ~TraceSpan() override { end(TraceSpanResult::abandoned); }

    const LockedActionQueue<TokenList>& spans() const { return spans_; }

    std::shared_ptr<TraceToken> startChild(const TraceOperationName& operation) override {
        auto child = std::make_shared<TraceSpan>();
        spans_.perform([childSpans = child->spans_, operation](const TokenList& tokens) {
            auto children = std::make_shared<std::vector<std::shared_ptr<TraceToken>>>();
            for (const auto& token : *tokens) {
                detail::contained("startChild", *token, [&] {
                    if (auto started = token->startChild(operation)) children->push_back(std::move(started));
                });
            }
            childSpans.configure(std::move(children));
        });
        return child;
    }

    void finish(TraceSpanResult result) override { end(result); }

private:
    void end(TraceSpanResult result) {
        didEnd_.runOnce([&] {
            spans_.perform([result](const TokenList& tokens) {
                for (const auto& token : *tokens) {
                    detail::contained("finish", *token, [&] { token->finish(result); });
                }
            });
        });
    }

    OSAllocatedUnfairLock<bool> didEnd_{false};
    LockedActionQueue<TokenList> spans_;
};

}  // namespace

std::string_view toString(TraceSpanResult result) {
    switch (result) {
        case TraceSpanResult::completed: return "completed";
        case TraceSpanResult::errored: return "errored";
        case TraceSpanResult::cancelled: return "cancelled";
        case TraceSpanResult::abandoned: return "abandoned";
    }
    return "abandoned";
}

std::shared_ptr<TraceToken> Log::startSpan(std::string name, const TraceOperationName& operation,
                                           const std::optional<UUID>& traceID) const {
    if (hasNoTracers_ || !passesGates()) return std::make_shared<NoOpSpanToken>();
    auto span = std::make_shared<TraceSpan>();
    shared_->traceEmitters.perform(
        [spans = span->spans(), traceID, name = std::move(name), operation](const EmitterList& emitters) {
            auto tokens = std::make_shared<std::vector<std::shared_ptr<TraceToken>>>();
            // An emitter that fails to start the span leaves it to the others.
            for (const auto& emitter : *emitters) {
                detail::contained("startSpan", *emitter, [&] {
                    if (auto token = emitter->startSpan(traceID, name, operation)) tokens->push_back(std::move(token));
                });
            }
            spans.configure(std::move(tokens));
        });
    return span;
}

}  // namespace nvk
