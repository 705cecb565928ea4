#pragma once
// The body of URLSession::bytes(): an asynchronous sequence of the pieces
// the session reads (BodyChunk, never empty). One consumer:
//
//   auto [bytes, response] = co_await session->bytes(request);
//   auto it = bytes.makeAsyncIterator();
//   while (auto chunk = co_await it.next()) use(chunk->bytes());
//
// The body comes a piece at a time rather than a byte at a time: a
// consumer awaits once per piece, whatever it then does with the bytes.
// next() throws the load's URLError when it fails mid-body, after the
// pieces that arrived before. Dropping every copy of the sequence and its
// iterators before the end cancels the load, and so does cancelling the
// task that iterates it. A piece already buffered is taken without
// suspending.
//
// What the session has read and the consumer not yet taken is bounded: the
// load pauses once about BodyReadGate::kPauseMark bytes wait and reads on
// when the consumer has taken all but kResumeMark of them.

#include "nvk/AsyncThrowingStream.h"
#include "nvk/BodyChunk.h"
#include "nvk/URLSession.h"
#include "nvk/detail/BodyReadGate.h"

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nvk {

class URLSession::AsyncBytes {
public:
    using Element = BodyChunk;
    using Chunks = AsyncThrowingStream<BodyChunk>;

    AsyncBytes(Chunks chunks, std::shared_ptr<URLSessionDataTask> task,
               std::shared_ptr<detail::BodyReadGate> gate = nullptr)
        : chunks_(std::move(chunks)), task_(std::move(task)), gate_(std::move(gate)) {}

    class Iterator {
    public:
        // The stream's own awaiter, counting each piece taken as read.
        using NextAwaiter = detail::GatedNextAwaiter<Chunks::NextAwaiter>;

        NextAwaiter next() { return NextAwaiter(chunks_.next(), gate_.get()); }

    private:
        friend class AsyncBytes;
        Iterator(Chunks chunks, std::shared_ptr<detail::BodyReadGate> gate)
            : chunks_(std::move(chunks)), gate_(std::move(gate)) {}
        Chunks chunks_;
        std::shared_ptr<detail::BodyReadGate> gate_;
    };

    Iterator makeAsyncIterator() const { return Iterator(chunks_, gate_); }
    // The load behind the bytes.
    const std::shared_ptr<URLSessionDataTask>& task() const noexcept { return task_; }
    // What waits unread, for a look at the bound; null for bytes that did
    // not come from a load.
    const detail::BodyReadGate* readGate() const noexcept { return gate_.get(); }

private:
    Chunks chunks_;
    std::shared_ptr<URLSessionDataTask> task_;
    std::shared_ptr<detail::BodyReadGate> gate_;
};

struct URLSession::BytesResult {
    AsyncBytes bytes;
    std::shared_ptr<const URLResponse> response;
};

}  // namespace nvk
