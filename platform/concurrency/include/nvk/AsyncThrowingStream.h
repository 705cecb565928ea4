#pragma once
// AsyncThrowingStream<T>: AsyncStream<T> whose producer can finish with an
// error (Continuation::finish(ErrorPtr)); see AsyncStream.h for the
// contract. The consumer receives the buffered values, then next() throws
// the error (with its dynamic type) once, then the stream ends.

#include "nvk/detail/BasicAsyncStream.h"

namespace nvk {

template <class T>
using AsyncThrowingStream = detail::BasicAsyncStream<T, true>;

}  // namespace nvk
