#pragma once
// Transactions and their child spans. A span is shared: every copy of the
// pointer is the same span. Spans lock themselves, so they may be used from
// any thread; a transaction is sent when it finishes (when it was sampled),
// carrying the children that finished before it. Finishing twice does
// nothing the second time.

#include "nvk/SentryTypes.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nvk::sentry {

enum class SpanStatus { ok, internalError, cancelled, aborted, undefined };

// The status name on the wire ("ok", "internal_error", ...).
std::string_view toString(SpanStatus status);

enum class SampleDecision { undecided, yes, no };

struct TransactionContext {
    std::string name;
    std::string operation;
    std::string traceId = makeSentryId();
    std::string spanId = makeSpanId();
    std::optional<std::string> parentSpanId{};
    SampleDecision parentSampled = SampleDecision::undecided;
    std::optional<double> parentSampleRate{};
    std::optional<double> parentSampleRand{};
};

class Client;
class Span;
using SpanPtr = std::shared_ptr<Span>;

class Span : public std::enable_shared_from_this<Span> {
public:
    struct Record {
        std::string traceId;
        std::string spanId;
        std::optional<std::string> parentSpanId;
        std::string operation;
        std::optional<std::string> origin;
        SpanStatus status = SpanStatus::undefined;
        Clock::time_point start;
        std::optional<Clock::time_point> end;
    };

    // Use Client::startTransaction or startChild. transaction is null for
    // a transaction itself.
    Span(std::weak_ptr<Client> client, std::shared_ptr<Span> transaction, Record record, bool sampled,
         std::string transactionName);

    SpanPtr startChild(std::string operation);
    void setOrigin(std::string origin);
    void finish(SpanStatus status = SpanStatus::ok);

    bool isTransaction() const { return transaction_ == nullptr; }
    bool isSampled() const { return sampled_; }
    Record record() const;
    const std::string& transactionName() const { return transactionName_; }

private:
    void childFinished(const Record& child);

    std::weak_ptr<Client> client_;
    // A child keeps its transaction alive until it finishes into it.
    std::shared_ptr<Span> transaction_;
    bool sampled_;
    std::string transactionName_;
    mutable std::mutex mutex_;
    Record record_;
    std::vector<Record> finishedChildren_;
};

}  // namespace nvk::sentry
