/*
 * Talks to the identity service over HTTP: token grants, revocation of a refresh token and the key
 * set. A grant collects its parameters and goes through token(), which adds the client id, has
 * post() send them as a JSON body and turns the answer into Credentials. post() and jwks() share
 * receive(), which reads the body under a size bound. An address that does not parse, a status
 * outside 200 to 299, an oversized body or an unreadable token answer ends in an
 * AuthenticationError.
 */
#include "nvk/IdentityAuthentication.h"

#include "nvk/IdentityErrors.h"
#include "nvk/IdentityLogger.h"
#include "nvk/JSONDecoder.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"

#include "nvk/JSON.h"

namespace nvk::identity {

namespace {

// Gives failures found on this side the same "error" member a refusal by the service has, so
// AuthenticationError::errorCode() finds a text in both cases.
std::string invalidResponseInfo(std::string_view description) {
    return nlohmann::json{{"error", "invalid_response"}, {"error_description", description}}.dump();
}

struct Received {
    int status = 0;
    std::vector<std::uint8_t> body;
    std::shared_ptr<const URLResponse> response;
};

// The answer's body up to the bound; a longer body stops the load there.
Async<Received> receive(std::shared_ptr<URLSession> session, URLRequest request,
                        std::shared_ptr<IdentityLogger> logger) {
    // Traced before the send, because the next line moves the request away.
    if (logger) logger->trace(request, *session);
    auto result = co_await session->bytes(std::move(request));
    Received received;
    received.response = result.response;
    const auto* http = result.response ? result.response->asHTTP() : nullptr;
    // An answer that is not HTTP keeps status 0, which lies outside 200 to 299, so post() and
    // jwks() treat it as a refusal.
    received.status = http ? http->statusCode() : 0;
    bool tooLarge = false;
    auto it = result.bytes.makeAsyncIterator();
    while (auto chunk = co_await it.next()) {
        // Compared with the room left instead of adding sizes, so nothing can overflow; the body
        // never exceeds the bound, so the subtraction cannot wrap. With 10 bytes of room a chunk
        // of 10 is kept and one of 11 ends the loop.
        if (chunk->size() > kMaxCredentialsBytes - received.body.size()) {
            tooLarge = true;
            break;
        }
        received.body.insert(received.body.end(), chunk->begin(), chunk->end());
    }
    // Comes before the throw, so an oversized answer is traced too, with the part that was read.
    if (logger) logger->trace(received.response.get(), received.body);
    if (tooLarge) throw AuthenticationError(received.status, invalidResponseInfo("The answer is too large."));
    co_return received;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The information dictionary of a refusal: the body when it is a JSON
// object, else a stand-in that names the status.
std::string refusalInfo(const Received& received) {
    auto body = text(received.body);
    bool isObject = false;
    try {
        // The parsed tree serves only this test; the service's own text is returned, not a new
        // dump. An HTML page sent with status 502 fails the parse and becomes "invalid_json" with
        // "HTTP 502".
        isObject = JSONDecoder::parse(body, 32).is_object();
    } catch (const Error&) {
    }
    if (!isObject) {
        return nlohmann::json{{"error", "invalid_json"}, {"error_description", "HTTP " + std::to_string(received.status)}}
            .dump();
    }
    return body;
}

}  // namespace

// Made only after post() has checked the status, so it carries the body alone.
struct Authentication::Answer {
    std::string body;
};

// A null session falls back to the shared one. The domain URL is not tested here: an unusable one
// shows at the first request, as an AuthenticationError with status 0.
Authentication::Authentication(std::string clientID, URL domainURL, std::shared_ptr<URLSession> session)
    : clientID_(std::move(clientID)),
      domainURL_(std::move(domainURL)),
      session_(session ? std::move(session) : URLSession::shared()),
      now_([] { return Date(std::chrono::system_clock::now()); }) {}

Authentication& Authentication::logging(std::shared_ptr<IdentityLogger> logger) {
    logger_ = std::move(logger);
    return *this;
}

// The function must not be empty: token() calls it without a test.
Authentication& Authentication::clock(std::function<Date()> now) {
    now_ = std::move(now);
    return *this;
}

Async<Authentication::Answer> Authentication::post(std::string path, Parameters parameters, Headers headers) const {
    // Trailing slashes go because each path starts with its own; otherwise the joined address
    // would hold a double slash.
    auto base = domainURL_.absoluteString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto url = URL::parse(base + path);
    if (!url) throw AuthenticationError(0, invalidResponseInfo("The identity service's address is not a URL."));
    URLRequest request(*url);
    request.httpMethod = "POST";
    // The body carries codes, verifiers or refresh tokens, which must not follow a redirect to
    // another address. A 302 thus arrives here as the answer and is thrown as a refusal.
    request.followsRedirects = false;
    request.setValue("application/json", "Content-Type");
    request.setValue("application/json", "Accept");
    for (auto& [name, value] : headers) request.setValue(value, name);
    // Made an object explicitly: a default json value is null, and an empty parameter map would be
    // sent as "null" instead of "{}".
    nlohmann::json body(nlohmann::json::value_t::object);
    for (auto& [name, value] : parameters) body[name] = value;
    // Invalid UTF-8 in a parameter is replaced, never thrown out of the dump.
    const auto bodyText = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.httpBody = std::vector<std::uint8_t>(bodyText.begin(), bodyText.end());
    auto received = co_await receive(session_, std::move(request), logger_);
    if (received.status < 200 || received.status > 299) throw AuthenticationError(received.status, refusalInfo(received));
    co_return Answer{text(received.body)};
}

Async<Credentials> Authentication::token(Parameters parameters, Headers headers) const {
    // Set last, so a "client_id" among a caller's extra parameters is overwritten.
    parameters["client_id"] = clientID_;
    auto answer = co_await post("/oauth/token", std::move(parameters), std::move(headers));
    // The clock is read after the answer has arrived, and the lifetime counts from that moment.
    auto credentials = parseTokenResponse(answer.body, now_());
    // The 200 is fixed and stands for any accepted status. The text leaves out the answer, which
    // may hold tokens.
    if (!credentials) throw AuthenticationError(200, invalidResponseInfo("The token answer is not a token."));
    co_return std::move(*credentials);
}

// The grants below hand back token()'s lazy operation itself rather than
// awaiting it: one coroutine frame less each to compile and to run.
Async<Credentials> Authentication::codeExchange(std::string code, std::string verifier, std::string redirectURI) const {
    Parameters parameters{{"grant_type", "authorization_code"},
                          {"code", std::move(code)},
                          {"code_verifier", std::move(verifier)},
                          {"redirect_uri", std::move(redirectURI)}};
    return token(std::move(parameters));
}

Async<Credentials> Authentication::renew(std::string refreshToken, std::optional<std::string> scope,
                                         Parameters extraParameters, Headers headers) const {
    // The extras go in first, so they cannot replace the grant type or the refresh token. An extra
    // "scope" stands only when no scope argument is given.
    Parameters parameters = std::move(extraParameters);
    parameters["grant_type"] = "refresh_token";
    parameters["refresh_token"] = std::move(refreshToken);
    if (scope) parameters["scope"] = *scope;
    return token(std::move(parameters), std::move(headers));
}

Async<void> Authentication::revoke(std::string refreshToken, Headers headers) const {
    // Does not pass through token(), since no credentials come back, so the client id is added
    // here. Any status from 200 to 299 counts as success and the body is ignored.
    Parameters parameters{{"client_id", clientID_}, {"token", std::move(refreshToken)}};
    (void)co_await post("/oauth/revoke", std::move(parameters), std::move(headers));
}

Async<std::string> Authentication::jwks() const {
    auto base = domainURL_.absoluteString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto url = URL::parse(base + "/.well-known/jwks.json");
    if (!url) throw AuthenticationError(0, invalidResponseInfo("The identity service's address is not a URL."));
    URLRequest request(*url);
    request.followsRedirects = false;
    auto received = co_await receive(session_, std::move(request), logger_);
    if (received.status < 200 || received.status > 299) throw AuthenticationError(received.status, refusalInfo(received));
    // Handed back as unparsed text; only its size and the status have been checked.
    co_return text(received.body);
}

}  // namespace nvk::identity
