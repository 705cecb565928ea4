#pragma once
// Scripted streamed bodies for FakeAPIServer: a body that goes out piece
// by piece with chunked transfer coding, each piece after its delay, and
// that either ends properly or is cut (the connection closed before the
// last chunk), as event streams end.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
struct Response;
}

namespace nvk::test {

class LoopbackHTTPSServer;

struct StreamedPiece {
    std::string bytes;
    // Waited (real time, cut short by a stop) before the piece goes out.
    std::chrono::milliseconds delay{0};
};

// The pieces as one streamed body of contentType; cut closes the
// connection after the last piece instead of ending the body. sent, when
// given, counts the pieces written (to the socket, not yet read).
void serveStreamedPieces(const LoopbackHTTPSServer& server, httplib::Response& response,
                         std::vector<StreamedPiece> pieces, bool cut, const std::string& contentType,
                         std::shared_ptr<std::atomic<std::size_t>> sent = nullptr);

// Each text as one piece, without delays.
std::vector<StreamedPiece> piecesOf(const std::vector<std::string>& texts);

}  // namespace nvk::test
