#include "nvk/BaseAPIEventStream.h"

#include "nvk/AnyAsyncSequence.h"
#include "nvk/RequestMaker.h"
#include "nvk/URLUtilities.h"

namespace nvk {

namespace {

using EventStreamBytes = AnyAsyncSequence<std::uint8_t>;

Async<BaseAPI::Bytes> collectEventStreamBody(std::shared_ptr<const EventStreamBytes> bytes) {
    BaseAPI::Bytes data;
    auto iterator = bytes->makeAsyncIterator();
    while (auto byte = co_await iterator.next()) data.push_back(*byte);
    co_return data;
}

Async<BaseAPI::SubmissionForm<EventStreamBytes>::Transfer> transferEventStreamBytes(std::shared_ptr<RequestMakerType> maker,
                                                                      URLRequest request,
                                                                      std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto stream = co_await maker->bytes(std::move(request), std::move(delegate));
    co_return BaseAPI::SubmissionForm<EventStreamBytes>::Transfer{std::move(stream.bytes), std::move(stream.response)};
}

Async<std::optional<URLRequest>> copyOfEventStreamRequest(URLRequest request) { co_return request; }

}  // namespace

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
    auto maker = client.requestMaker();
    auto delegate = options.delegate;
    BaseAPI::Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOfEventStreamRequest(request); },
        .contentType = BaseAPI::ContentType::json(),
        .oneTimeToken = std::nullopt,
        .retryPolicy = options.retryPolicy,
        .sleep = options.sleep,
        .location = options.location,
    };
    BaseAPI::SubmissionForm<EventStreamBytes> form{
        .performRequest = [maker, delegate](URLRequest prepared) {
            return transferEventStreamBytes(maker, std::move(prepared), delegate);
        },
        .extractResultData = [](std::shared_ptr<const EventStreamBytes> bytes) { return collectEventStreamBody(std::move(bytes)); },
    };
    auto result = co_await client.submitRequest<EventStreamBytes>(std::move(submission), std::move(form));
    co_return EventSourceLineSequence(std::move(result.first));
}

}  // namespace nvk
