#pragma once
// The web-socket wire format (RFC 6455), hand-written: the opening
// handshake's texts and the frames, without any I/O. The task and the
// tests' loopback server both frame through it, so neither carries a
// web-socket library's templates.
//
// No extension is offered or accepted (the reserved bits must be clear),
// and no subprotocol is asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::detail::websocket {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// A client masks every frame with a fresh key; a server masks none.
enum class Role { client, server };

// One frame; a client's carries a fresh random masking key.
std::string encodeFrame(Role sender, Opcode opcode, std::string_view payload, bool fin = true);
// A close frame's payload: the code, then the reason.
std::string closePayload(std::uint16_t code, std::string_view reason);
// The codes a close frame may carry.
bool isValidCloseCode(std::uint16_t code);
bool isValidUTF8(std::string_view text);

// Reads a stream of frames into messages and control frames. Bytes go in
// as they arrive; next() hands out what they complete. A data frame is
// judged by its header: a message that would grow past the maximum fails
// before its payload is held.
class FrameReader {
public:
    struct Event {
        enum class Kind { needMore, text, binary, ping, pong, close, protocolError, tooBig } kind = Kind::needMore;
        std::string payload{};
        // For close: 1005 when the frame carried none.
        std::uint16_t closeCode = 0;
    };

    FrameReader(Role reader, std::size_t maximumMessageSize);
    void setMaximumMessageSize(std::size_t bytes) { maximum_ = bytes; }
    void feed(std::string_view bytes);
    // After protocolError or tooBig the reader stays failed.
    Event next();

private:
    Event failWith(Event::Kind kind);

    Role reader_;
    std::size_t maximum_;
    std::string pending_;
    std::size_t consumed_ = 0;
    // The message being assembled from fragments.
    std::optional<Opcode> messageKind_;
    std::string message_;
    bool failed_ = false;
};

// ---- the opening handshake -------------------------------------------

// The head of an HTTP/1.1 request or response, names lower-cased.
struct HTTPHead {
    std::string startLine;
    std::map<std::string, std::string> fields;
};

// Where the head ends in bytes (past its blank line), or npos while more is
// needed.
std::size_t headLength(std::string_view bytes);
// nullopt when the head is malformed (a field line without a colon, NUL).
std::optional<HTTPHead> parseHead(std::string_view head);

// 16 random bytes in base64.
std::string makeKey();
// The Sec-WebSocket-Accept value that answers key.
std::string acceptValue(std::string_view key);

std::string upgradeRequest(std::string_view hostField, std::string_view target,
                           const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key);
// A 101 that answers key: status, Upgrade, Connection and the accept value.
bool isUpgradeAccepted(const HTTPHead& response, std::string_view key);
// A server's 101 for request, or nullopt when it asks for no upgrade.
std::optional<std::string> upgradeResponse(const HTTPHead& request);

}  // namespace nvk::detail::websocket
