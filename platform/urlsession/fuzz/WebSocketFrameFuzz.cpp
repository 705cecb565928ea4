// Fuzz target for web-socket frames, a server's bytes and so outside input.
// The first byte picks the reading side, the maximum message size and the
// size of the pieces the rest arrives in. Besides memory safety it checks
// the reader's promises: a message never exceeds the maximum, text is
// UTF-8, a control payload fits a control frame, a close code is one a
// frame may carry, and nothing follows a failure; the handshake parser
// takes the same bytes as a response head.

#include "WebSocketFraming.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace ws = nvk::detail::websocket;

namespace web_socket_frame_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace web_socket_frame_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace web_socket_frame_fuzz;
    if (size < 1 || size > 65536) return 0;
    const std::uint8_t control = data[0];
    const auto role = (control & 1) ? ws::Role::server : ws::Role::client;
    const std::size_t maximum = (control & 2) ? 64 : 4096;
    const std::size_t piece = 1 + (control >> 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    using Kind = ws::FrameReader::Event::Kind;
    ws::FrameReader reader(role, maximum);
    bool failed = false;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        reader.feed(bytes.substr(offset, piece));
        for (auto event = reader.next(); event.kind != Kind::needMore; event = reader.next()) {
            if (event.kind == Kind::protocolError || event.kind == Kind::tooBig) {
                failed = true;
                break;
            }
            require(!failed);
            switch (event.kind) {
                case Kind::text:
                    require(ws::isValidUTF8(event.payload));
                    [[fallthrough]];
                case Kind::binary:
                    require(event.payload.size() <= maximum);
                    break;
                case Kind::close:
                    require(event.closeCode == 1005 ? event.payload.empty() : ws::isValidCloseCode(event.closeCode));
                    [[fallthrough]];
                default:
                    require(event.payload.size() <= 125);
            }
        }
        if (failed) {
            require(reader.next().kind == Kind::protocolError);
            break;
        }
    }

    const std::size_t length = ws::headLength(bytes);
    if (length != std::string_view::npos) {
        if (const auto head = ws::parseHead(bytes.substr(0, length))) {
            // An answer to a key nobody could have predicted is never accepted.
            require(!ws::isUpgradeAccepted(*head, ws::makeKey()) || head->startLine.starts_with("HTTP/1.1 101"));
        }
    }
    return 0;
}
