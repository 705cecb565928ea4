#pragma once
// A fake of the maker's API service for the API client's tests, on the
// loopback HTTPS server with a certificate of the build's test material
// (see tools/make-test-certificates.sh for the names).
//
//   GET  /bytes/<n>      n bytes ('a' to 'z' repeated), Content-Length
//   GET  /status/<code>  that status with a short text body
//   POST /echo, PUT /echo the request body back
//   *    any other path  200, "{}"
//
// requestCount() counts every request served.

#include "LoopbackHTTPSServer.h"

#include <atomic>
#include <string>

namespace nvk::test {

class FakeAPIServer {
public:
    explicit FakeAPIServer(const std::string& certificate = "server");

    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }
    int requestCount() const { return requests_.load(); }
    void stop() { server_.stop(); }

    static std::string certificateDirectory() { return LoopbackHTTPSServer::certificateDirectory(); }
    static std::string authorityFile() { return LoopbackHTTPSServer::authorityFile(); }
    // A certificate file of the build's test material by base name.
    static std::string certificateFile(const std::string& name) { return certificateDirectory() + "/" + name + ".pem"; }

private:
    std::atomic<int> requests_{0};
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
