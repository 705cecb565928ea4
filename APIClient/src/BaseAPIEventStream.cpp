#include "nvk/BaseAPIEventStream.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/URLUtilities.h"

namespace nvk {

void addEventStreamHeaders(URLRequest& request) {
    request.setValue("text/event-stream", "Accept");
    request.setValue("no-cache", "Cache-Control");
}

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

Async<EventSourceLineSequence> submitEventStream(BaseAPI& client, URLRequest request,
                                                 const EventStreamOptions& options) {
    // The request is already complete (headers, time-out, body): the
    // byte-stream submission sends it as given under the same retry policy.
    BaseAPI::RequestOptions sendOptions{
        .retryPolicy = options.retryPolicy,
        .delegate = options.delegate,
        .sleep = options.sleep,
        .location = options.location,
    };
    auto contentType = BaseAPI::ContentType::json();
    auto response = co_await client.sendByteStream(std::move(request), std::move(contentType), std::move(sendOptions));
    co_return EventSourceLineSequence(std::move(response.bytes));
}

}  // namespace nvk
