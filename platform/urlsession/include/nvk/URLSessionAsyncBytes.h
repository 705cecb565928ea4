#pragma once
// The body of URLSession::bytes(): an asynchronous sequence of single
// bytes, read from the pieces the session delivers (buffered without
// bound). One consumer:
//
//   auto [bytes, response] = co_await session->bytes(request);
//   auto it = bytes.makeAsyncIterator();
//   while (auto byte = co_await it.next()) use(*byte);
//
// next() throws the load's URLError when it fails mid-body, after the bytes
// that arrived before. Dropping every copy of the sequence and its
// iterators before the end cancels the load, and so does cancelling the
// task that iterates it. A byte already buffered is taken without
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
    // Never yields an empty piece.
    using Chunks = AsyncThrowingStream<BodyChunk>;

    AsyncBytes(Chunks chunks, std::shared_ptr<URLSessionDataTask> task)
        : chunks_(std::move(chunks)), task_(std::move(task)) {}

    class Iterator {
    public:
        class NextAwaiter {
        public:
            bool await_ready() {
                if (it_->position_ < it_->chunk_.size()) return true;
                inner_.emplace(it_->chunks_.next());
                return inner_->await_ready();
            }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) {
                return inner_->await_suspend(awaiting);
            }
            std::optional<std::uint8_t> await_resume() {
                if (inner_) {
                    auto chunk = inner_->await_resume();
                    if (!chunk || chunk->empty()) return std::nullopt;
                    it_->chunk_ = std::move(*chunk);
                    it_->position_ = 0;
                }
                return it_->chunk_[it_->position_++];
            }

        private:
            friend class Iterator;
            explicit NextAwaiter(Iterator* it) : it_(it) {}
            Iterator* it_;
            std::optional<Chunks::NextAwaiter> inner_;
        };

        NextAwaiter next() { return NextAwaiter(this); }

    private:
        friend class AsyncBytes;
        explicit Iterator(Chunks chunks) : chunks_(std::move(chunks)) {}
        Chunks chunks_;
        BodyChunk chunk_;
        std::size_t position_ = 0;
    };

    Iterator makeAsyncIterator() const { return Iterator(chunks_); }
    // The same body a piece at a time, as the session delivers it, for a
    // consumer that copies or counts whole pieces. Read either the pieces
    // or the bytes, not both.
    Chunks chunks() const { return chunks_; }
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
