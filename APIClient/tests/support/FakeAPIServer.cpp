/*
 * Builds an HTTPS test server whose routes answer from fixed rules or from scripts that a test
 * sets per path. A request is counted first, then routed; scripted routes turn it into a record,
 * hand it to take(), and shape the response from the answer that comes back. Tests call script()
 * to queue answers and requests() to read what arrived. Both work on the same map as the handler
 * threads, so each access to it holds mutex_.
 */
#include "FakeAPIServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <thread>

namespace nvk::test {

// attestation_ is declared before server_, so it is already built when addAttestationRoutes()
// copies it during server setup. The handlers capture this; server_ is the last member and is
// therefore destroyed first, while the mutex and scripts still exist.
FakeAPIServer::FakeAPIServer(const std::string& certificate)
    : attestation_(makeAttestation()),
      server_(
          [this](httplib::Server& server) {
              // Answers go out at once, not after the client's delayed ACK.
              server.set_tcp_nodelay(true);
              // Like the real service, a connection serves many requests:
              // the library's default closes it after five, so every fifth
              // request would pay a full handshake.
              server.set_keep_alive_max_count(1'000'000);
              // Unhandled lets normal routing go on, so counting here covers requests of every
              // route, including those answered with 400 or 404.
              server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
                  ++requests_;
                  return httplib::Server::HandlerResponse::Unhandled;
              });
              server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
                  const auto size = std::strtoull(request.matches[1].str().c_str(), nullptr, 10);
                  std::string body(size, 'a');
                  // The letter depends only on the position, so a test can check any range: byte
                  // 27 of /bytes/28 is 27 % 26 = 1, a 'b'.
                  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
                  response.set_content(body, "application/octet-stream");
              });
              server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
                  response.status = std::atoi(request.matches[1].str().c_str());
                  response.set_content("status", "text/plain");
              });
              auto echo = [](const httplib::Request& request, httplib::Response& response) {
                  response.set_content(request.body, "application/octet-stream");
              };
              auto scripted = [this](const httplib::Request& request, httplib::Response& response) {
                  // target keeps the query, while scripts are looked up by request.path, which has
                  // none.
                  RecordedRequest recorded{request.method, {}, request.body, request.target};
                  // The server library takes multipart bodies apart: their
                  // parts are recorded as "name=content" lines.
                  if (request.is_multipart_form_data()) {
                      recorded.body.clear();
                      // The library keeps parts in a map sorted by name, so sending b=2 before a=1
                      // still records "a=1\nb=2\n".
                      for (const auto& [name, part] : request.files) recorded.body += name + "=" + part.content + "\n";
                  }
                  for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
                  auto answer = take(request.path, std::move(recorded));
                  if (!answer) {
                      response.status = 404;
                      response.set_content("no script", "text/plain");
                      return;
                  }
                  // take() has returned a copy and released the mutex, so a long delay holds up
                  // neither other requests nor the test's calls to script() and requests().
                  if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
                  response.status = answer->status;
                  for (const auto& [name, value] : answer->headers) response.set_header(name, value);
                  if (!answer->pieces.empty()) {
                      // Pieces take precedence over body; cutConnection is passed along because
                      // the streaming code ends or cuts the body itself.
                      serveStreamedPieces(server_, response, answer->pieces, answer->cutConnection,
                                          answer->contentType, answer->piecesSent);
                      return;
                  }
                  if (!answer->cutConnection) {
                      response.set_content(answer->body, answer->contentType.c_str());
                      return;
                  }
                  // The provider runs after this handler has returned, so the body is held by a
                  // shared pointer rather than by a local.
                  auto body = std::make_shared<std::string>(answer->body);
                  response.set_content_provider(body->size(), answer->contentType.c_str(),
                                                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                    // A 10-byte body is announced as 10. The call at
                                                    // offset 0 writes 5 bytes, and the call at offset 5
                                                    // returns false, which makes the library drop the
                                                    // connection with the body incomplete.
                                                    if (offset >= body->size() / 2) return false;
                                                    sink.write(body->data() + offset, body->size() / 2 - offset);
                                                    return true;
                                                });
              };
              const char* kScripted = "/scripted/.*";
              server.Get(kScripted, scripted);
              server.Post(kScripted, scripted);
              server.Put(kScripted, scripted);
              server.Patch(kScripted, scripted);
              server.Delete(kScripted, scripted);
              addAttestationRoutes(server);
              // The metrics flush and user feedback answer as scripted.
              server.Post("/ces/statsc/flush", scripted);
              server.Post("/backend-api/user_feedback/submit_feedback", scripted);
              // The current user answers as scripted, only with its one query.
              server.Get("/backend-api/me", [scripted](const httplib::Request& request, httplib::Response& response) {
                  // A refused query never reaches scripted, so it uses up no answer and is missing
                  // from requests(), though requestCount() includes it.
                  if (request.params.size() != 1 || request.get_param_value("include_groups") != "true") {
                      response.status = 400;
                      response.set_content("bad query", "text/plain");
                      return;
                  }
                  scripted(request, response);
              });
              // The account endpoints.
              for (const char* account : {"/backend-api/accounts/.*", "/backend-api/payments/.*",
                                          "/backend-api/settings/.*"}) {
                  server.Get(account, scripted);
                  server.Post(account, scripted);
                  server.Patch(account, scripted);
              }
              server.Post("/echo", echo);
              server.Put("/echo", echo);
              // The publish/subscribe endpoints.
              server.Get("/backend-api/hurlow/ws/user", scripted);
              server.Post("/backend-api/hurlow/ping", scripted);
              // The library takes the first route that matches, so this one must stay last; placed
              // earlier, it would answer the scripted GET paths with "{}".
              server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
                  response.set_content("{}", "application/json");
              });
          },
          certificate) {}

void FakeAPIServer::script(const std::string& path, std::vector<ScriptedResponse> responses) {
    std::lock_guard lock(mutex_);
    auto& script = scripts_[path];
    // Replaces the answers and starts again at the first one, but keeps the requests received so
    // far.
    script.responses = std::move(responses);
    script.next = 0;
}

std::vector<RecordedRequest> FakeAPIServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // Looks up with find, since operator[] would insert an entry and isn't available in a const
    // method. The result is a copy, unaffected by later requests.
    const auto found = scripts_.find(path);
    return found == scripts_.end() ? std::vector<RecordedRequest>{} : found->second.received;
}

std::optional<ScriptedResponse> FakeAPIServer::take(const std::string& path, RecordedRequest request) {
    std::lock_guard lock(mutex_);
    // Creates the entry when the path has no script, so a request answered with 404 can still be
    // read through requests().
    auto& script = scripts_[path];
    script.received.push_back(std::move(request));
    if (script.responses.empty()) return std::nullopt;
    // next keeps growing while the index stops at the last answer: with three answers, the
    // requests get 0, 1, 2, 2 and so on. The subtraction relies on the empty check above.
    const auto index = std::min(script.next, script.responses.size() - 1);
    ++script.next;
    return script.responses[index];
}

namespace {
bool sameLetters(const std::string& a, const std::string& b) {
    // The size check comes first because std::equal reads as many characters from b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

// The map compares keys by exact case, so a plain find would miss "content-type" stored as
// "Content-Type". An empty value looks the same as a missing header here; hasHeader() tells them
// apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameLetters(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameLetters(key, name)) return true;
    }
    return false;
}

}  // namespace nvk::test
