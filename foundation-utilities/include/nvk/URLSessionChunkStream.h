#pragma once
// A data task's body as a stream of the pieces the session delivers.
//
//   auto [chunks, response] = co_await nvk::chunks(*session, request, nullptr);
//   // inspect the response, then:
//   while (auto chunk = co_await chunks.next()) consume(*chunk);
//
// chunks() starts a data task and returns as soon as the response header
// has arrived: the response with an unbounded stream of the body, one
// element per piece the session hands over (never merged, split or
// dropped, however slowly the consumer reads; a piece's storage goes back
// to the session when the consumer lets it go). The stream finishes at the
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

#include <cstdint>
#include <memory>
#include <vector>

namespace nvk {

class URLResponse;
class URLSessionTaskDelegate;

struct URLSessionChunkStream {
    using Chunks = AsyncThrowingStream<BodyChunk>;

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
