#pragma once
// AsyncStream<T>: a single-consumer asynchronous sequence fed through a
// continuation (the producer side).
//
//   auto [stream, continuation] = AsyncStream<int>::makeStream(
//       AsyncStream<int>::BufferingPolicy::bufferingNewest(16));
//   continuation.setOnTermination([](auto termination) { ... });
//   continuation.yield(1);            // from any thread, never waits
//   continuation.finish();
//   while (auto v = co_await stream.next()) use(*v);
//
// Producer: yield() buffers the value per the buffering policy and
// reports Enqueued{remaining}, Dropped{value} or Terminated; it never
// waits and may be called from any thread. finish() ends the stream after
// the buffered values. Dropping the last continuation copy finishes the
// stream too, so a consumer is never left waiting on a producer that is
// gone.
//
// Termination: the callback set with setOnTermination runs exactly once,
// on the thread that terminates the stream: at finish() (`finished`), when
// the task iterating the stream is cancelled (`cancelled`), or when every
// consumer handle (stream copies and iterators) has been dropped
// (`cancelled`, the buffer is freed). After termination, yields report
// Terminated.
//
// Consumer: copies of the stream share one consumer; only one task may
// await next() at a time (overlapping awaits are reported as misuse and
// the later one sees the end). Cancellation of the consuming task is
// observed by next(): the stream terminates, then ends after any values
// still buffered.
//
// AsyncThrowingStream<T> (AsyncThrowingStream.h) is the same, with
// finish(error): the consumer receives the buffered values, then next()
// throws the error once, then the stream ends.
//
// Cost: yield and an unsuspended next() are one mutex lock each; waking a
// waiting consumer is one enqueue on its executor.

#include "nvk/detail/BasicAsyncStream.h"

namespace nvk {

template <class T>
using AsyncStream = detail::BasicAsyncStream<T, false>;

}  // namespace nvk
