#pragma once
// A data task's body as a stream of the pieces the session delivers.
//
//   auto [chunks, response] = co_await nvk::chunks(*session, request, nullptr);
//   // inspect the response, then:
//   while (auto chunk = co_await chunks.next()) consume(*chunk);
//
// chunks() starts a data task and returns as soon as the response header
// has arrived: the response with a stream of the body, one element per
// piece the session hands over (never merged, split or dropped, however
// slowly the consumer reads; a piece's storage goes back to the session
// when the consumer lets it go). What waits untaken is bounded as for
// URLSession::bytes(): the load pauses once about BodyReadGate::kPauseMark
// bytes wait and reads on when the consumer has taken all but kResumeMark
// of them, so a consumer that stops reading holds a few MiB, never the
// whole body. The stream finishes at the
// end of the body, or throws the session's URLError after the pieces that
// arrived first. An HTTP error status is a response like any other.
//
// The caller is resumed exactly once. It throws when the load fails before
// a response (a cancellation shows as the URLError cancelled, -999), and
// with badServerResponse (-1011) when a task completes with neither a
// response nor an error. Cancelling the caller's task while it waits, or
// the consuming task while it iterates, cancels the data task; so does
// dropping the stream before its end.
//
// delegate, when given, sees the task's callbacks too: the response (its
// answer ignored: the body is always allowed) and each piece when it is a
// URLSessionDataDelegate, and the completion. It is held strongly until the
// task completes.

#include "nvk/Async.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BodyChunk.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/detail/BodyReadGate.h"

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nvk {

class URLResponse;
class URLSessionTaskDelegate;

// The body's pieces: a throwing stream whose takes count against the
// load's read gate. Copies (and the iterator, a copy) share one consumer.
class URLSessionChunks {
public:
    using Element = BodyChunk;
    using Stream = AsyncThrowingStream<BodyChunk>;

    // gate: the load's, or null for pieces that do not come from a load.
    explicit URLSessionChunks(Stream stream, std::shared_ptr<detail::BodyReadGate> gate = nullptr)
        : stream_(std::move(stream)), gate_(std::move(gate)) {}

    using NextAwaiter = detail::GatedNextAwaiter<Stream::NextAwaiter>;

    NextAwaiter next() const { return NextAwaiter(stream_.next(), gate_.get()); }
    URLSessionChunks makeAsyncIterator() const { return *this; }
    // What waits untaken, for a look at the bound; null without a load.
    const detail::BodyReadGate* readGate() const noexcept { return gate_.get(); }

private:
    Stream stream_;
    std::shared_ptr<detail::BodyReadGate> gate_;
};

struct URLSessionChunkStream {
    using Chunks = URLSessionChunks;

    Chunks chunks;
    std::shared_ptr<const URLResponse> response;
};

Async<URLSessionChunkStream> chunks(URLSession& session, URLRequest request,
                                   std::shared_ptr<URLSessionTaskDelegate> delegate);
Async<URLSessionChunkStream> chunks(URLSession& session, const URL& url,
                                    std::shared_ptr<URLSessionTaskDelegate> delegate);

// Reads a byte sequence to its end: all its bytes in order, or its error.
Async<std::vector<std::uint8_t>> collect(URLSession::AsyncBytes bytes);

}  // namespace nvk
