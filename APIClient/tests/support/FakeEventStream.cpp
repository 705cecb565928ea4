/*
 * Streams a scripted body by giving the library a provider that it calls repeatedly, one piece per
 * call. The position lives in shared state because the calls come after the handler has returned.
 * The server is captured by reference and must outlive the response.
 */
#include "FakeEventStream.h"

#include "LoopbackHTTPSServer.h"

#include <httplib.h>

#include <memory>

namespace nvk::test {

void serveStreamedPieces(const LoopbackHTTPSServer& server, httplib::Response& response,
                         std::vector<StreamedPiece> pieces, bool cut, const std::string& contentType,
                         std::shared_ptr<std::atomic<std::size_t>> sent) {
    struct State {
        std::vector<StreamedPiece> pieces;
        std::size_t next = 0;
    };
    auto state = std::make_shared<State>(State{std::move(pieces)});
    response.set_chunked_content_provider(contentType, [&server, state, cut, sent](std::size_t,
                                                                                       httplib::DataSink& sink) {
        if (state->next == state->pieces.size()) {
            // Returning false skips the final chunk, so the client sees a broken body.
            if (cut) return false;
            sink.done();
            return true;
        }
        const auto& piece = state->pieces[state->next++];
        if (piece.delay.count() > 0) server.sleepUnlessStopped(piece.delay);
        if (server.isStopping()) return false;
        // An empty piece only waits: a zero-length chunk would end the body early.
        if (!piece.bytes.empty() && !sink.write(piece.bytes.data(), piece.bytes.size())) return false;
        if (sent) ++*sent;
        return true;
    });
}

std::vector<StreamedPiece> piecesOf(const std::vector<std::string>& texts) {
    std::vector<StreamedPiece> pieces;
    for (const auto& text : texts) pieces.push_back({text, {}});
    return pieces;
}

}  // namespace nvk::test
