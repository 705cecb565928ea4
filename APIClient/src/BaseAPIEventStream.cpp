/*
 * Builds requests for a server-sent event stream and submits them through a BaseAPI client,
 * handing the answer's bytes on as a sequence of lines. A plain request is built beforehand and
 * goes to submitEventStream as it stands, while an upload goes in as a maker that builds the
 * request anew for each attempt. Both routes end in BaseAPI::sendByteStream, with headers and
 * time-out already on the request and the retry settings carried beside it.
 */
#include "nvk/BaseAPIEventStream.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/URLUtilities.h"

namespace nvk {

void addEventStreamHeaders(URLRequest& request) {
    request.setValue("text/event-stream", "Accept");
    request.setValue("no-cache", "Cache-Control");
}

// The event-stream headers go on last, so an Accept or Cache-Control among the caller's headers
// does not survive. The time-out is 60 s unless options names one. If the debug query cannot be
// appended, the request keeps the plain url instead of failing.
URLRequest makeEventStreamRequest(const URL& url, BaseAPI::Method method, const EventStreamOptions& options,
                                  std::optional<BaseAPI::Bytes> body) {
    URL target = url;
    if (options.allowsDebugQuery && BaseAPI::isStreamingDebugEnabled()) {
        if (auto withQuery = appendingQueryItems(url, {URLQueryItem{"debug", "true"}})) target = std::move(*withQuery);
    }
    URLRequest request(std::move(target));
    request.timeoutInterval = 60;
    request.httpMethod = std::string(BaseAPI::rawValue(method));
    for (const auto& [name, value] : options.headers) request.setValue(value, name);
    if (options.timeout) request.timeoutInterval = options.timeout->timeInterval();
    request.httpBody = std::move(body);
    addEventStreamHeaders(request);
    return request;
}

Async<std::optional<URLRequest>> makeEventStreamUploadRequest(URL url, BaseAPI::Method method,
                                                              EventStreamOptions options,
                                                              std::function<Async<BaseAPI::BodyStream>()> makeStream) {
    // The event-stream headers are already set; the body adds only its
    // length.
    const URLRequest request = makeEventStreamRequest(url, method, options, std::nullopt);
    return BaseAPI::withStreamedBody(request, std::move(makeStream));
}

namespace {

// Headers and time-out are left out because makeEventStreamRequest has already put them on the
// request. No one-time token is passed either.
BaseAPI::RequestOptions byteStreamOptions(const EventStreamOptions& options) {
    return {
        .retryPolicy = options.retryPolicy,
        .delegate = options.delegate,
        .sleep = options.sleep,
        .location = options.location,
    };
}

}  // namespace

Async<EventSourceLineSequence> linesOfByteStream(BaseAPI& client,
                                                 std::function<Async<std::optional<URLRequest>>()> makeRequest,
                                                 BaseAPI::ContentType contentType, BaseAPI::RequestOptions options) {
    auto response = co_await client.sendByteStream(std::move(makeRequest), std::move(contentType), std::move(options));
    co_return EventSourceLineSequence(std::move(response.bytes));
}

// Not a coroutine: the request maker takes its own copies of what it
// needs before anything is awaited.
Async<EventSourceLineSequence> submitEventStreamUpload(BaseAPI& client, URL url, BaseAPI::Method method,
                                                       std::function<Async<BaseAPI::BodyStream>()> makeStream,
                                                       BaseAPI::ContentType contentType,
                                                       const EventStreamOptions& options) {
    // The maker runs once per attempt, so makeStream must return a stream readable from its start
    // every time. The captures are copied, not moved, into each call: a second attempt finds them
    // intact.
    std::function<Async<std::optional<URLRequest>>()> makeRequest =
        [url = std::move(url), method, options, makeStream = std::move(makeStream)]() {
            return makeEventStreamUploadRequest(url, method, options, makeStream);
        };
    return linesOfByteStream(client, std::move(makeRequest), std::move(contentType), byteStreamOptions(options));
}

Async<EventSourceLineSequence> submitEventStream(BaseAPI& client, URLRequest request,
                                                 const EventStreamOptions& options) {
    // The request is already complete (headers, time-out, body): the
    // byte-stream submission sends it as given under the same retry policy.
    auto contentType = BaseAPI::ContentType::json();
    // Everything needed from the caller's options is copied here, so the reference is not used
    // once the submission is awaited.
    auto sendOptions = byteStreamOptions(options);
    auto response = co_await client.sendByteStream(std::move(request), std::move(contentType), std::move(sendOptions));
    co_return EventSourceLineSequence(std::move(response.bytes));
}

}  // namespace nvk
