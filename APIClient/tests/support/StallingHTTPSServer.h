#pragma once
// A loopback HTTPS server that stalls a load at the step a test names, for
// the transfer-phase tests. Each stall lasts 60 s or until the server stops.
//
//   GET, POST /silent  reads the request and never answers
//   POST /unread       never reads the body, so the client's sending stalls
//                      once the connection's buffers are full
//   GET /partial       the head and 1,000 bytes of a chunked body, then
//                      nothing

#include "LoopbackHTTPSServer.h"

#include <atomic>
#include <string>

namespace nvk::test {

class StallingHTTPSServer {
public:
    StallingHTTPSServer();

    std::string url(const std::string& path) const { return server_.url(path); }
    static std::string authorityFile() { return LoopbackHTTPSServer::authorityFile(); }

private:
    void stall() const;

    const std::string partial_ = std::string(1000, 'x');
    // Set before any request comes.
    std::atomic<const LoopbackHTTPSServer*> self_{nullptr};
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
