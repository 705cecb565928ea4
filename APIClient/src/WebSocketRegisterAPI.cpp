/*
 * Asks the backend for the address of a web socket, checks that address and sends shadow pings as
 * ordinary posts. A caller registers first and then opens what webSocketURLForOpening returns, not
 * the registered address itself. The overloads without a root use BaseAPI's backend address.
 */
#include "nvk/WebSocketRegisterAPI.h"

#include "nvk/BaseAPIRequests.h"
#include "nvk/URLCoding.h"
#include "nvk/URLError.h"

namespace nvk {

namespace {

struct ShadowPingRequest {
    std::string pingId;
    void encode(Encoder& encoder) const { encoder.container().encode("pingId", pingId); }
};

// Any name other than ping gives the hurlow/ws/user path.
URL hurlowURL(const URL& root, std::string_view last) {
    if (last == "ping") return root.appendingPathComponent("hurlow").appendingPathComponent("ping");
    return root.appendingPathComponent("hurlow").appendingPathComponent("ws").appendingPathComponent("user");
}

}  // namespace

WebSocketRegisterResponse WebSocketRegisterResponse::decode(Decoder& decoder) {
    return {decoder.container().decode<URL>("websocketUrl")};
}

// The client is held by reference, so the caller must keep it alive until the coroutine ends. A
// retry policy set in the options is replaced.
Async<WebSocketRegisterResponse> registerWebSocket(BaseAPI& client, URL root, BaseAPI::RequestOptions options) {
    options.retryPolicy = BaseAPI::RetryPolicy::standard;
    auto url = hurlowURL(root, "user");
    co_return co_await client.get<WebSocketRegisterResponse>(std::move(url), std::move(options));
}

Async<WebSocketRegisterResponse> registerWebSocket(BaseAPI& client) {
    co_return co_await registerWebSocket(client, BaseAPI::backendAPIURL());
}

Async<void> sendShadowPing(BaseAPI& client, std::string id, URL root, BaseAPI::RequestOptions options) {
    // Overrides the caller's policy: a ping that fails is not sent again.
    options.retryPolicy = BaseAPI::RetryPolicy::none;
    // Named, not a temporary in the await: GCC 12 mishandles those.
    const ShadowPingRequest body{std::move(id)};
    auto url = hurlowURL(root, "ping");
    co_await client.postDiscardingResult(body, std::move(url), std::move(options));
}

Async<void> sendShadowPing(BaseAPI& client, std::string id) {
    co_await sendShadowPing(client, std::move(id), BaseAPI::backendAPIURL());
}

URL webSocketURLForOpening(const WebSocketRegisterResponse& registration) {
    const URL& url = registration.websocketURL;
    // The error names the refused address. Its unsupportedURL code matters to the connection's
    // backoff, which treats it as a reason to register again.
    if (url.scheme() != "wss") {
        throw URLError(URLError::Code::unsupportedURL, "A web socket is opened only over TLS (wss)",
                       ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}});
    }
    return url;
}

}  // namespace nvk
