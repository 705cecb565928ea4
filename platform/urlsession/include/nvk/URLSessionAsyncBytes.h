#pragma once
// The body of URLSession::bytes(): an asynchronous sequence of the pieces
// the session reads (BodyChunk, never empty), buffered without bound. One
// consumer:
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

#include "nvk/AsyncThrowingStream.h"
#include "nvk/BodyChunk.h"
#include "nvk/URLSession.h"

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

    AsyncBytes(Chunks chunks, std::shared_ptr<URLSessionDataTask> task)
        : chunks_(std::move(chunks)), task_(std::move(task)) {}

    class Iterator {
    public:
        Chunks::NextAwaiter next() { return chunks_.next(); }

    private:
        friend class AsyncBytes;
        explicit Iterator(Chunks chunks) : chunks_(std::move(chunks)) {}
        Chunks chunks_;
    };

    Iterator makeAsyncIterator() const { return Iterator(chunks_); }
    // The load behind the bytes.
    const std::shared_ptr<URLSessionDataTask>& task() const noexcept { return task_; }

private:
    Chunks chunks_;
    std::shared_ptr<URLSessionDataTask> task_;
};

struct URLSession::BytesResult {
    AsyncBytes bytes;
    std::shared_ptr<const URLResponse> response;
};

}  // namespace nvk
