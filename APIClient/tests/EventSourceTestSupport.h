#pragma once
// Reading an event stream to its end in the streaming tests.

#include "nvk/Async.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/Error.h"
#include "nvk/EventSourceMessage.h"

#include <exception>
#include <vector>

namespace nvk::test_support {

template <class T>
struct EventStreamOutcome {
    std::vector<EventSourceMessage<T>> messages;
    ErrorPtr error;
};

// Every message, then the stream's error (null when it finished).
template <class T>
Async<EventStreamOutcome<T>> collectEventStream(AsyncThrowingStream<EventSourceMessage<T>> stream) {
    EventStreamOutcome<T> outcome;
    try {
        while (auto message = co_await stream.next()) outcome.messages.push_back(std::move(*message));
    } catch (...) {
        outcome.error = toError(std::current_exception());
    }
    co_return outcome;
}

}  // namespace nvk::test_support
