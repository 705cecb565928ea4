/*
 * Opens data tasks as streams of byte chunks and gathers a byte stream into one buffer; the task
 * is made during the call itself, before anything is awaited.
 */
#include "nvk/URLSessionChunkStream.h"

#include "ChunksTaskDelegate.h"

namespace nvk {

Async<URLSessionChunkStream> chunks(URLSession& session, URLRequest request,
                                    std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return detail::chunks(session.dataTask(std::move(request)), std::move(delegate));
}

Async<URLSessionChunkStream> chunks(URLSession& session, const URL& url,
                                    std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return detail::chunks(session.dataTask(url), std::move(delegate));
}

// `bytes` is taken by value so that the coroutine owns it across suspensions; if reading throws,
// the part gathered is lost.
Async<std::vector<std::uint8_t>> collect(URLSession::AsyncBytes bytes) {
    std::vector<std::uint8_t> result;
    auto it = bytes.makeAsyncIterator();
    while (auto chunk = co_await it.next()) result.insert(result.end(), chunk->begin(), chunk->end());
    co_return result;
}

}  // namespace nvk
