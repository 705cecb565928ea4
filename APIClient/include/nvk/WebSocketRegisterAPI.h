#pragma once
// The publish/subscribe web socket's two HTTP endpoints, under "hurlow" of
// the backend API root: the registration that answers the socket's
// address, and the shadow ping sent over HTTP to be seen coming back over
// the socket. Requests go through the client's builders (headers,
// authentication, retries, error mapping). Stateless; any thread.

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Codable.h"
#include "nvk/URL.h"

#include <string>

namespace nvk {

struct WebSocketRegisterResponse {
    // "websocket_url" on the wire; a string that parses as a URL.
    URL websocketURL;

    static WebSocketRegisterResponse decode(Decoder& decoder);
};

// GET <root>/hurlow/ws/user, retry policy standard; a body that does not
// decode is logged ("Cannot decode object of type
// WebSocketRegisterResponse.") and its error thrown. root is the backend
// API root (BaseAPI::backendAPIURL()); options.retryPolicy is ignored.
Async<WebSocketRegisterResponse> registerWebSocket(BaseAPI& client, URL root, BaseAPI::RequestOptions options = {});
Async<WebSocketRegisterResponse> registerWebSocket(BaseAPI& client);

// POST <root>/hurlow/ping with {"ping_id": id}, retry policy none; the
// answer's body is not read.
Async<void> sendShadowPing(BaseAPI& client, std::string id, URL root, BaseAPI::RequestOptions options = {});
Async<void> sendShadowPing(BaseAPI& client, std::string id);

// The registered address as it may be opened: only "wss" (TLS, and with it
// the pinning the connection relies on). Anything else throws URLError
// unsupportedURL, which fails the connection attempt like any other.
URL webSocketURLForOpening(const WebSocketRegisterResponse& registration);

}  // namespace nvk
