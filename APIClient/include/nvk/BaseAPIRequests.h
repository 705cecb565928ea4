/*
 * Turns typed calls into HTTP exchanges and their answers back into typed values. A typical
 * builder adjusts its own copy of the options, passes it to makeRequest, copies out the source
 * location, then moves the options into sendData and hands the bytes that come back to
 * decodeAPIResponse. That order matters: an option changed after makeRequest would reach only the
 * submission, and one read after the move would be gone. upload goes through uploadData and
 * sendChunkStream through sendChunks instead. The builders keep no state of their own between
 * calls.
 */
#pragma once
// The request builders of BaseAPI (declared there). Each makes its request
// once (JSON bodies encoded with APICoding's encoder before anything is
// sent; an encoding error is thrown at once), submits it through the
// client's submission, and returns the body decoded with APICoding's
// decoder, as bytes, or not at all. Failures of the submission reach the
// caller unchanged.

#include "nvk/APICoding.h"
#include "nvk/AnyAsyncSequence.h"
#include "nvk/BaseAPI.h"
#include "nvk/BodyChunk.h"
#include "nvk/UnqualifiedTypeName.h"
#include "nvk/URLResponse.h"

#include <string>
#include <typeinfo>

namespace nvk {

namespace detail {
// "Cannot decode object of type <name>." at level error on the "api" log,
// with "ios.request_url" (the URL without its query).
void reportUndecodableResponse(const std::string& typeName, const Error& error, const URL& url,
                               const SourceLocation& location);
}  // namespace detail

// `API.decode`: the body as Response, or the decoding error (logged, then
// rethrown).
template <class Response>
Response decodeAPIResponse(const BaseAPI::Bytes& data, const URL& url, const SourceLocation& location) {
    try {
        // The view covers the bytes in place and lasts only for this call. An empty body reaches
        // the decoder as an empty view, so whether that counts as an error is the decoder's
        // decision.
        return APICoding::decoder().decode<Response>(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const Error& error) {
        // Only an Error is reported; an exception of another type passes through without this log
        // entry.
        detail::reportUndecodableResponse(unqualifiedTypeName<Response>(), error, url, location);
        // A bare throw passes on the same exception object, so callers can still catch it by its
        // concrete type.
        throw;
    }
}

// Encodes to text, then copies its bytes without a terminator: the text "{}" becomes the two bytes
// 0x7B and 0x7D. An encoding error leaves from here, before the calling builder has a request to
// submit.
template <class Body>
BaseAPI::Bytes encodeAPIBody(const Body& body) {
    const std::string text = APICoding::encoder().encode(body);
    return BaseAPI::Bytes(text.begin(), text.end());
}

struct BaseAPI::ChunkStreamResponse {
    ChunkStream chunks;
    std::shared_ptr<const HTTPURLResponse> response;
};

struct BaseAPI::ByteStreamResponse {
    ByteStream bytes;
    std::shared_ptr<const HTTPURLResponse> response;
};

template <class Response>
Async<Response> BaseAPI::get(URL url, RequestOptions options) {
    // Cleared before both makeRequest and sendData, so a token the caller left in the options is
    // not used for a GET. The POST builders leave it in place.
    options.oneTimeToken.reset();
    auto request = makeRequest(url, Method::get, options, std::nullopt);
    // Copied now because the next statement moves options away. url is passed to makeRequest
    // without a move for the same reason: the decoding report needs both after the answer arrives.
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response>
Async<Response> BaseAPI::post(URL url, RequestOptions options) {
    // An empty value's encoding.
    auto request = makeRequest(url, Method::post, options, Bytes{'{', '}'});
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

// Response comes first because it cannot be deduced, while Body can: post<Reply>(body, url,
// options) names only the reply type. The coroutine holds body by reference, so the caller's
// object must live until it is encoded, which happens before the first co_await here.
template <class Response, class Body>
Async<Response> BaseAPI::post(const Body& body, URL url, RequestOptions options) {
    auto request = makeRequest(url, Method::post, options, encodeAPIBody(body));
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response, class Body>
Async<std::pair<Response, std::shared_ptr<const HTTPURLResponse>>> BaseAPI::postReturningResponse(
    const Body& body, URL url, RequestOptions options) {
    auto request = makeRequest(url, Method::post, options, encodeAPIBody(body));
    const auto location = options.location;
    // Not const, unlike in the other builders, so that the response pointer can be moved out
    // below.
    auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    // Decoding comes before the pair is built: if it throws, the caller gets the error and no
    // response object, even though the exchange itself succeeded.
    auto decoded = decodeAPIResponse<Response>(result.data, url, location);
    co_return std::pair<Response, std::shared_ptr<const HTTPURLResponse>>(std::move(decoded),
                                                                          std::move(result.response));
}

template <class Body>
Async<void> BaseAPI::postDiscardingResult(const Body& body, URL url, RequestOptions options) {
    // The body that comes back is dropped without decoding, so an empty or non-JSON answer is no
    // error here.
    co_await postDataAndResponse(body, std::move(url), std::move(options));
}

template <class Body>
Async<std::shared_ptr<const HTTPURLResponse>> BaseAPI::postResponseOnly(const Body& body, URL url,
                                                                        RequestOptions options) {
    auto result = co_await postDataAndResponse(body, std::move(url), std::move(options));
    // A member of a local is not moved implicitly; without std::move the shared pointer would be
    // copied. The body bytes are dropped with result.
    co_return std::move(result.response);
}

template <class Body>
Async<BaseAPI::DataResponse> BaseAPI::postDataAndResponse(const Body& body, URL url, RequestOptions options) {
    auto request = makeRequest(url, Method::post, options, encodeAPIBody(body));
    co_return co_await sendData(std::move(request), ContentType::json(), std::move(options));
}

// makeBody is taken by value, so the function object and its captures stay in this coroutine's
// frame while the body is being produced.
template <class Response>
Async<Response> BaseAPI::postMultipart(URL url, RequestOptions options, std::function<Async<Bytes>()> makeBody) {
    // Awaited before a request exists: if producing the body fails, nothing is sent and that error
    // reaches the caller.
    auto bodyBytes = co_await makeBody();
    // Replaces whatever retry policy the caller chose; the timeout is likewise dropped below. Both
    // changes must precede makeRequest, which reads the same options.
    options.retryPolicy = RetryPolicy::nonIdempotentConservative;
    options.timeout.reset();
    auto request = makeRequest(url, Method::post, options, std::move(bodyBytes));
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), multipartContentType(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

// The bytes go out as given, with no encoding step; contentType is the caller's description of
// them and must match. The answer is still decoded as a Response.
template <class Response>
Async<Response> BaseAPI::post(Bytes data, ContentType contentType, URL url, RequestOptions options) {
    auto request = makeRequest(url, Method::post, options, std::move(data));
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), std::move(contentType), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response, class Body>
Async<Response> BaseAPI::put(const Body& body, URL url, RequestOptions options) {
    // A delegate set by the caller is dropped before the options are used, here and in the patch
    // and delete_ builders. The get and post builders pass it on.
    options.delegate.reset();
    auto request = makeRequest(url, Method::put, options, encodeAPIBody(body));
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response, class Body>
Async<Response> BaseAPI::patch(const Body& body, URL url, RequestOptions options) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::patch, options, encodeAPIBody(body));
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response>
Async<Response> BaseAPI::patch(URL url, RequestOptions options) {
    options.delegate.reset();
    // No body at all, whereas the post without a body argument sends "{}". The JSON content type
    // is still handed to sendData.
    auto request = makeRequest(url, Method::patch, options, std::nullopt);
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

// Nothing is decoded, so success means only that the submission did not throw. The overload
// without a body decodes a Response instead.
template <class Body>
Async<void> BaseAPI::delete_(const Body& body, URL url, RequestOptions options) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::delete_, options, encodeAPIBody(body));
    co_await sendData(std::move(request), ContentType::json(), std::move(options));
}

template <class Response>
Async<Response> BaseAPI::delete_(URL url, RequestOptions options) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::delete_, options, std::nullopt);
    const auto location = options.location;
    const auto result = co_await sendData(std::move(request), ContentType::json(), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

template <class Response>
Async<Response> BaseAPI::upload(Method method, URL url, Bytes bytes, RequestOptions options) {
    const auto location = options.location;
    // uploadData receives the method and URL directly, so no makeRequest call appears here. url is
    // passed without a move because the decoding step below still needs it.
    const auto result = co_await uploadData(method, url, std::move(bytes), std::move(options));
    co_return decodeAPIResponse<Response>(result.data, url, location);
}

// Only the outgoing body is encoded; the chunks are handed over undecoded, so interpreting them,
// and reporting what cannot be read, falls to the caller. The method is the caller's choice too.
template <class Body>
Async<BaseAPI::ChunkStreamResponse> BaseAPI::sendChunkStream(Method method, URL url, const Body& body,
                                                             RequestOptions options) {
    auto request = makeRequest(url, method, options, encodeAPIBody(body));
    co_return co_await sendChunks(std::move(request), std::move(options));
}

}  // namespace nvk
