/*
 * Registers routes that block inside their handlers, each at a different point of the exchange.
 * Every handler waits through stall(), which reaches the server by the self_ pointer the
 * constructor stores once server_ is built.
 */
#include "StallingHTTPSServer.h"

#include <httplib.h>

#include <chrono>

namespace nvk::test {

StallingHTTPSServer::StallingHTTPSServer()
    : server_([this](httplib::Server& routes) {
          routes.Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
              stall();
              response.status = 204;
          });
          routes.Post("/silent", [this](const httplib::Request&, httplib::Response& response) {
              stall();
              response.status = 204;
          });
          // Taking a ContentReader makes httplib leave the body to the handler, which here never
          // calls it.
          routes.Post("/unread",
                      [this](const httplib::Request&, httplib::Response& response, const httplib::ContentReader&) {
                          stall();
                          response.status = 204;
                      });
          routes.Get("/partial", [this](const httplib::Request&, httplib::Response& response) {
              response.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
                  // The provider is called again after the first write; the offset is then past 0,
                  // so it stalls, and returning false ends the response.
                  if (offset == 0) return sink.write(partial_.data(), partial_.size());
                  stall();
                  return false;
              });
          });
      }) {
    self_ = &server_;
}

void StallingHTTPSServer::stall() const { self_.load()->sleepUnlessStopped(std::chrono::seconds(60)); }

}  // namespace nvk::test
