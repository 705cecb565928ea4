/*
 * Builds trees of spans whose finished records gather in the root. A descendant at any depth
 * reports straight to the root, and the root's first finish hands the gathered list to the client
 * if the root is sampled and the client still exists.
 */
#include "nvk/SentrySpan.h"

#include "nvk/SentrySDK.h"

namespace nvk::sentry {

std::string_view toString(SpanStatus status) {
    switch (status) {
        case SpanStatus::ok: return "ok";
        case SpanStatus::internalError: return "internal_error";
        case SpanStatus::cancelled: return "cancelled";
        case SpanStatus::aborted: return "aborted";
        case SpanStatus::undefined: return "unknown";
    }
    return "unknown";
}

Span::Span(std::weak_ptr<Client> client, std::shared_ptr<Span> transaction, Record record, bool sampled,
           std::string transactionName)
    : client_(std::move(client)),
      transaction_(std::move(transaction)),
      sampled_(sampled),
      transactionName_(std::move(transactionName)),
      record_(std::move(record)) {}

SpanPtr Span::startChild(std::string operation) {
    std::lock_guard lock(mutex_);
    Record child{record_.traceId, makeSpanId(), record_.spanId, std::move(operation), std::nullopt,
                 SpanStatus::undefined, Clock::now(), std::nullopt};
    // A span without a root is itself the root, and shared_from_this() needs it to be owned by a
    // shared_ptr already.
    auto root = transaction_ ? transaction_ : shared_from_this();
    return std::make_shared<Span>(client_, std::move(root), std::move(child), sampled_, transactionName_);
}

void Span::setOrigin(std::string origin) {
    std::lock_guard lock(mutex_);
    record_.origin = std::move(origin);
}

Span::Record Span::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void Span::childFinished(const Record& child) {
    // Shares its lock with the swap in finish(), so a child's record is either in the swapped list
    // or dropped.
    std::lock_guard lock(mutex_);
    // Children that end after their transaction are not sent.
    if (!record_.end) finishedChildren_.push_back(child);
}

void Span::finish(SpanStatus status) {
    Record finished;
    std::vector<Record> children;
    {
        // Released before the calls below: sendTransaction() receives this span, and record()
        // would block on a mutex still held.
        std::lock_guard lock(mutex_);
        if (record_.end) return;
        record_.end = Clock::now();
        record_.status = status;
        finished = record_;
        children.swap(finishedChildren_);
    }
    if (transaction_) {
        transaction_->childFinished(finished);
        return;
    }
    if (!sampled_) return;
    if (auto client = client_.lock()) client->sendTransaction(*this, finished, children);
}

}  // namespace nvk::sentry
