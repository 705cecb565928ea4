#pragma once
// A fake of the maker's API service for the API client's tests, on the
// loopback HTTPS server with a certificate of the build's test material
// (see tools/make-test-certificates.sh for the names).
//
//   GET  /bytes/<n>      n bytes ('a' to 'z' repeated), Content-Length
//   GET  /status/<code>  that status with a short text body
//   POST /echo, PUT /echo the request body back
//   *    /scripted/<name> the answers script("/scripted/<name>", ...) set,
//                        one per request in order, the last one repeated
//                        (404 "no script" when none is set); every such
//                        request is recorded (requests(path))
//   POST /ces/statsc/flush, POST /backend-api/user_feedback/submit_feedback
//                        as /scripted/ (script(path, ...))
//   GET  /backend-api/me?include_groups=true  as /scripted/ under the path
//                        "/backend-api/me" (400 for any other query)
//   *    /backend-api/accounts/..., /backend-api/payments/...,
//        /backend-api/settings/...  the account endpoints, as /scripted/
//                        (scripted by path without the query)
//   GET  /backend-api/hurlow/ws/user, POST /backend-api/hurlow/ping  the
//                        publish/subscribe registration and shadow ping, as
//                        /scripted/ (registrationAnswer() in
//                        FakePubSubServer.h answers the first)
//   *    any other path  200, "{}"
//
// The attestation and sign-in side of the service (FakeAPIServerAttestation.cpp):
//
//   POST /backend-api/devicecheck   a JSON body with a non-empty
//        "device_token" (else 400); answers deviceCheckAnswer() and, when
//        it is ok, sets "_devicecheck" (a new value each time, Max-Age,
//        Path=/, Secure, HttpOnly)
//   POST /backend-api/preauth_devicecheck  the same check (and
//        "device_id"); answers preauthAnswer() and sets
//        "_preauth_devicecheck"
//   *    /backend-api/guarded/<name>  401 {"detail": {"code":
//        "token_expired"}} without "Authorization: Bearer
//        <accessToken()>", else 403 {"cf_details", "type": "dc"} without a
//        "_devicecheck" cookie this service issued and has not revoked,
//        else 200 {"ok": true, "pad": ...} (1 KiB)
//   POST /oauth/refresh_grant  a new access token (the body's text)
//
// attestationJournal() lists these requests as "METHOD path" in order.
//
// requestCount() counts every request served.

#include "FakeEventStream.h"
#include "LoopbackHTTPSServer.h"

#include <atomic>
#include <memory>
#include <chrono>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nvk::test {

// One scripted answer.
struct ScriptedResponse {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{};
    // Waited (real time) before answering.
    std::chrono::milliseconds delay{0};
    // Announces the whole body, sends half of it and closes the connection.
    // With pieces: closes the connection after the last piece.
    bool cutConnection = false;
    // When not empty, the body instead of `body`: streamed piece by piece.
    std::vector<StreamedPiece> pieces{};
    // When set, counts the pieces written so far.
    std::shared_ptr<std::atomic<std::size_t>> piecesSent{};
};

struct RecordedRequest {
    std::string method;
    std::multimap<std::string, std::string> headers;
    // A multipart body as "name=content" lines, one per part.
    std::string body;
    // The request target: the path and the query as sent.
    std::string target{};
    // The header's value (name in any letter case), or "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

class FakeAPIServer {
public:
    explicit FakeAPIServer(const std::string& certificate = "server");

    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }
    int requestCount() const { return requests_.load(); }
    // path begins with "/scripted/", or is one of the scripted POST paths.
    void script(const std::string& path, std::vector<ScriptedResponse> responses);
    std::vector<RecordedRequest> requests(const std::string& path) const;
    void stop() { server_.stop(); }

    // The attestation side (see above).
    struct DeviceCheckAnswer {
        int status = 200;
        std::string body = R"({"is_ok":true})";
        bool setsCookie = true;
        int cookieMaxAge = 3600;
    };
    void setDeviceCheckAnswer(DeviceCheckAnswer answer);
    void setPreauthAnswer(DeviceCheckAnswer answer);
    // Every "_devicecheck" value issued so far stops being accepted.
    void revokeDeviceCheckCookies();
    std::string accessToken() const;
    int grantCount() const;
    // Request bodies of a path, in order.
    std::vector<std::string> bodies(const std::string& path) const;
    std::vector<std::string> attestationJournal() const;
    // The entries of attestationJournal() that begin with the prefix.
    int count(const std::string& journalEntryPrefix) const;

    static std::string certificateDirectory() { return LoopbackHTTPSServer::certificateDirectory(); }
    static std::string authorityFile() { return LoopbackHTTPSServer::authorityFile(); }
    // A certificate file of the build's test material by base name.
    static std::string certificateFile(const std::string& name) { return certificateDirectory() + "/" + name + ".pem"; }

private:
    struct Script {
        std::vector<ScriptedResponse> responses;
        std::size_t next = 0;
        std::vector<RecordedRequest> received;
    };
    // The answer for a request to path, recorded.
    std::optional<ScriptedResponse> take(const std::string& path, RecordedRequest request);

    struct Attestation;
    static std::shared_ptr<Attestation> makeAttestation();
    void addAttestationRoutes(httplib::Server& server);

    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::shared_ptr<Attestation> attestation_;
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
