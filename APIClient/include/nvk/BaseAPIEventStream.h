#pragma once
// Server-sent event requests of the API clients: one request asking for an
// event stream ("Accept: text/event-stream", "Cache-Control: no-cache",
// which replace the caller's values of those fields), submitted like every
// other request (headers, authentication, retries, error mapping) through
// the request maker's byte stream; the body is cut into lines
// (EventSourceLineSplitter.h), classified and assembled into typed
// messages (EventSourceMessage.h) with APICoding's decoder.
//
// The operations fail, before any stream exists, when the body does not
// encode or the submission fails; later failures arrive through the
// stream. Any thread.

#include "nvk/APICoding.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BaseAPI.h"
#include "nvk/Duration.h"
#include "nvk/EventSourceLineSplitter.h"
#include "nvk/EventSourceMessage.h"
#include "nvk/SourceLocation.h"
#include "nvk/URLSessionDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

struct EventStreamOptions {
    BaseAPI::HTTPHeaders headers{};
    // 60 s when absent.
    std::optional<Duration> timeout{};
    // Adds the query item "debug=true" when BaseAPI::isStreamingDebugEnabled().
    bool allowsDebugQuery = false;
    BaseAPI::RetryPolicy retryPolicy = BaseAPI::RetryPolicy::standard;
    // Behind the request maker's pinning delegate.
    std::shared_ptr<URLSessionTaskDelegate> delegate{};
    std::optional<EventSourceMessageParsingContext> resumingFrom{};
    // The wait between attempts; nvk::sleep when empty.
    std::function<Async<void>(Duration)> sleep{};
    SourceLocation location{};
};

// `makeEventStreamRequest`: the request as built for every attempt (URL
// with the debug query item when allowed and enabled, method, the
// caller's headers, time-out, body, then the event-stream headers).
URLRequest makeEventStreamRequest(const URL& url, BaseAPI::Method method, const EventStreamOptions& options,
                                  std::optional<BaseAPI::Bytes> body);
// `makeEventStreamUploadRequest`: the request of one attempt of the upload
// form: as above without a body, then the bytes of a stream made afresh by
// makeStream as its body ("Content-Length" when the stream states its
// length; BaseAPI::withStreamedBody), then the event-stream headers. A
// failing stream fails the attempt.
Async<std::optional<URLRequest>> makeEventStreamUploadRequest(URL url, BaseAPI::Method method,
                                                              EventStreamOptions options,
                                                              std::function<Async<BaseAPI::BodyStream>()> makeStream);
// `addingEventStreamHeaders`.
void addEventStreamHeaders(URLRequest& request);
// `submitEventStream`: the JSON submission of request through the byte
// stream; the lines of the successful response's body.
Async<EventSourceLineSequence> submitEventStream(BaseAPI& client, URLRequest request, const EventStreamOptions& options);
// The upload form's submission: the request built by
// makeEventStreamUploadRequest for every attempt, sent with contentType.
Async<EventSourceLineSequence> submitEventStreamUpload(BaseAPI& client, URL url, BaseAPI::Method method,
                                                       std::function<Async<BaseAPI::BodyStream>()> makeStream,
                                                       BaseAPI::ContentType contentType,
                                                       const EventStreamOptions& options);

// `BaseAPI.streamEvents` without a body.
template <class T>
Async<AsyncThrowingStream<EventSourceMessage<T>>> streamEvents(BaseAPI& client, URL url, BaseAPI::Method method,
                                                               EventStreamOptions options) {
    auto request = makeEventStreamRequest(url, method, options, std::nullopt);
    auto lines = co_await submitEventStream(client, std::move(request), options);
    co_return messages<T>(std::move(lines), std::move(options.resumingFrom), APICoding::decoder());
}

// `BaseAPI.streamEvents` with a JSON body (APICoding's encoder, once).
template <class T, class Body>
Async<AsyncThrowingStream<EventSourceMessage<T>>> streamEvents(BaseAPI& client, URL url, BaseAPI::Method method,
                                                               const Body& body, EventStreamOptions options) {
    const std::string text = APICoding::encoder().encode(body);
    auto request = makeEventStreamRequest(url, method, options, BaseAPI::Bytes(text.begin(), text.end()));
    auto lines = co_await submitEventStream(client, std::move(request), options);
    co_return messages<T>(std::move(lines), std::move(options.resumingFrom), APICoding::decoder());
}

// `BaseAPI.streamEventsUploading`: the body is the stream makeStream
// yields, made afresh for every attempt (the URL session sends bodies from
// memory, so each attempt reads it to the end first), sent with the
// caller's content type.
template <class T>
Async<AsyncThrowingStream<EventSourceMessage<T>>> streamEventsUploading(
    BaseAPI& client, URL url, BaseAPI::Method method, std::function<Async<BaseAPI::BodyStream>()> makeStream,
    BaseAPI::ContentType contentType, EventStreamOptions options) {
    auto lines = co_await submitEventStreamUpload(client, std::move(url), method, std::move(makeStream),
                                                  std::move(contentType), options);
    co_return messages<T>(std::move(lines), std::move(options.resumingFrom), APICoding::decoder());
}

}  // namespace nvk
