#include "FakeAPIServer.h"

#include <httplib.h>

#include <cstdlib>

namespace nvk::test {

FakeAPIServer::FakeAPIServer(const std::string& certificate)
    : server_(
          [this](httplib::Server& server) {
              // Answers go out at once, not after the client's delayed ACK.
              server.set_tcp_nodelay(true);
              // Like the real service, a connection serves many requests:
              // the library's default closes it after five, so every fifth
              // request would pay a full handshake.
              server.set_keep_alive_max_count(1'000'000);
              server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
                  ++requests_;
                  return httplib::Server::HandlerResponse::Unhandled;
              });
              server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
                  const auto size = std::strtoull(request.matches[1].str().c_str(), nullptr, 10);
                  std::string body(size, 'a');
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
              server.Post("/echo", echo);
              server.Put("/echo", echo);
              server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
                  response.set_content("{}", "application/json");
              });
          },
          certificate) {}

}  // namespace nvk::test
