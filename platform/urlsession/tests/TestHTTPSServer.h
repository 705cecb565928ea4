#pragma once
// A local HTTPS server for the session tests, on 127.0.0.1 with an
// ephemeral port and the build's test certificate.
//
//   /bytes/<n>          n bytes with a Content-Length
//   /chunked/<n>        n bytes, chunked, no Content-Length
//   /gated/<n>          a first chunk of 1000 bytes, then waits for
//                       releaseGate() before the rest of the n bytes
//   /drop/<n>           announces n bytes, sends 1000, closes the connection
//   /status/<code>      that status with a short text body
//   /stall              answers nothing until releaseGate()
//   /redirect/<n>       302 to /bytes/<n>
//   /stream/<n>         n bytes with a Content-Length, written 64 KiB at a
//                       time (for large bodies)
//   /slow/<n>           n bytes, chunked, 1000 at a time, 2 ms apart
//   /empty              200 with an empty body
//   /echo               any method: the request body back, with the method
//                       in "Echo-Method" and each request field "X-..." as
//                       "Echo-X-..."
//   /redirect-echo      307 to /echo (the body is sent again)
//   /redirect-echo/<s>  GET, POST, PUT, PATCH, DELETE (and HEAD): status s
//                       to /echo, with a short body
//   /resumable/<n>      n bytes with an ETag of the file's version; without
//                       a Range, gated like /gated; "Range: bytes=k-" with
//                       an If-Range of the current ETag gives 206 and the
//                       rest at once, any other If-Range the whole body;
//                       answerRangesWith() makes it answer a Range wrongly

#include "LoopbackHTTPSServer.h"

#include <atomic>
#include <string>

namespace nvk::test {

class TestHTTPSServer {
public:
    // certificate: the base name of a certificate and key pair of the build.
    explicit TestHTTPSServer(const std::string& certificate = "server");

    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }

    void releaseGate();
    // The resumable file changes: its ETag moves on.
    void changeResumableFile() { resumableVersion_++; }
    // How /resumable/<n> answers a request with a Range, for servers that
    // get it wrong: a 200 with no body, a 416 "bytes */500" with none, a 206
    // starting 500 bytes before the range asked for, a 206 of the range
    // asked for from another version of the file ("X" bytes under another
    // ETag), that 206 from too early even to requests without a Range; a
    // 206 of only 1000 bytes from the offset asked for (a server that caps
    // its ranges), the same to requests without a Range too; the honest
    // range with 5000 bytes more body than it names (by Content-Length, or
    // chunked), or chunked with 1000 bytes less.
    enum class RangeAnswer {
        honest,
        emptyOK,
        notSatisfiable,
        earlierRange,
        otherVersion,
        earlierRangeAlways,
        shortRange,
        shortRangeAlways,
        longBody,
        longChunkedBody,
        shortChunkedBody,
    };
    void answerRangesWith(RangeAnswer answer) { rangeAnswer_ = answer; }

    static std::string certificateDirectory() { return LoopbackHTTPSServer::certificateDirectory(); }
    static std::string authorityFile() { return LoopbackHTTPSServer::authorityFile(); }
    static std::string otherAuthorityFile() { return certificateDirectory() + "/other-ca.pem"; }
    // The byte at offset i of every generated body.
    static char bodyByte(std::size_t i) { return static_cast<char>('a' + i % 26); }

private:
    void addRoutes(httplib::Server& server);
    bool waitForGate() const;

    std::atomic<bool> gateOpen_{false};
    std::atomic<int> cachedAnswers_{0};
    std::atomic<int> resumableVersion_{1};
    std::atomic<RangeAnswer> rangeAnswer_{RangeAnswer::honest};
    LoopbackHTTPSServer server_;
};

}  // namespace nvk::test
