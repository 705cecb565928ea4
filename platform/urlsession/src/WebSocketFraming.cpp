/*
 * Builds and parses both ends of the web-socket opening handshake and turns frames into bytes and
 * back, all on in-memory strings. On the client side a key from makeKey goes into upgradeRequest,
 * and the same key must later reach isUpgradeAccepted, which checks the reply that headLength and
 * parseHead have split up. On the server side upgradeResponse answers a parsed request. Once the
 * handshake is done, encodeFrame writes frames, while FrameReader buffers fed bytes and next()
 * decodes them. The reader's state is its unread bytes, the message under assembly and a failure
 * flag that is never cleared.
 */
#include "WebSocketFraming.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nvk::detail::websocket {

namespace {

// The GUID every accept value is derived with.
constexpr std::string_view kAcceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kMaximumControlPayload = 125;

// Base64 yields four characters for each started group of three bytes, so 16 bytes give 24
// characters and 20 give 28. EVP_EncodeBlock also writes a terminating NUL, which lands on the
// string's own terminator.
std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string text(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// The result is a view into text, so it must not outlive the string behind it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated field value lists token (case-insensitive).
bool listsToken(const HTTPHead& head, const std::string& name, std::string_view token) {
    // Field names are stored in lower case by parseHead, so name must be lower case too, and so
    // must token, since only the field's side is lowered below.
    const auto found = head.fields.find(name);
    if (found == head.fields.end()) return false;
    std::string_view rest = found->second;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // With "keep-alive, Upgrade" the first pass compares "keep-alive" and the second
        // "upgrade". On the last item comma is npos, and substr then takes all that is left.
        if (lowercase(trimmed(rest.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

bool isControl(Opcode opcode) { return static_cast<std::uint8_t>(opcode) >= 8; }

// Opcodes 3 to 7 and 11 to 15 are refused, so the cast to Opcode in next() always gives a named
// value.
bool isKnown(std::uint8_t opcode) { return opcode <= 2 || (opcode >= 8 && opcode <= 10); }

}  // namespace

std::string encodeFrame(Role sender, Opcode opcode, std::string_view payload, bool fin) {
    std::string frame;
    // 14 is the longest header: two fixed bytes, eight of extended length and four of masking key.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t maskBit = sender == Role::client ? 0x80 : 0;
    // The shortest length form must be used, because FrameReader rejects longer ones. A payload of
    // 300 bytes is sent as 126, then 0x01 0x2C, high byte first.
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(maskBit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(static_cast<char>(maskBit | 126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF));
        }
    }
    if (sender == Role::server) {
        frame.append(payload);
        return frame;
    }
    std::array<unsigned char, 4> key{};
    // Without random bytes the frame is abandoned by an exception rather than sent with the zeroed
    // key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw std::runtime_error("No random masking key");
    frame.append(reinterpret_cast<const char*>(key.data()), key.size());
    const std::size_t start = frame.size();
    frame.append(payload);
    // XOR with the repeating key is its own inverse, so next() recovers the payload with the same
    // loop.
    for (std::size_t i = 0; i < payload.size(); ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ key[i % 4]);
    return frame;
}

std::string closePayload(std::uint16_t code, std::string_view reason) {
    std::string payload;
    // The code goes high byte first: 1000 becomes 0x03 0xE8.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // A control frame holds at most 125 bytes.
    payload.append(reason.substr(0, kMaximumControlPayload - 2));
    return payload;
}

// 1004 to 1006 are refused, so a 1005 in an event can only come from next() itself, for a close
// frame with an empty payload.
bool isValidCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid, and this test also keeps the loop
        // below inside the buffer.
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF.
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 AF decodes to 0x2F, which is below the
        // two-byte minimum of 0x80, so it is refused as overlong.
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

FrameReader::FrameReader(Role reader, std::size_t maximumMessageSize) : reader_(reader), maximum_(maximumMessageSize) {}

void FrameReader::feed(std::string_view bytes) {
    if (failed_) return;
    // Read bytes are dropped only once they make up about half the buffer, so many small frames
    // don't each cause the rest to be moved.
    if (consumed_ > 0 && consumed_ >= pending_.size() / 2) {
        pending_.erase(0, consumed_);
        consumed_ = 0;
    }
    pending_.append(bytes);
}

// The given kind is reported once. Later calls to next() return protocolError, even when the first
// failure was tooBig.
FrameReader::Event FrameReader::failWith(Event::Kind kind) {
    failed_ = true;
    pending_.clear();
    message_.clear();
    consumed_ = 0;
    return Event{kind};
}

// Call this after each feed until it returns needMore. Nothing is consumed until a whole frame is
// present, so an early return leaves the state unchanged and the next call parses the same header
// again.
FrameReader::Event FrameReader::next() {
    using Kind = Event::Kind;
    for (;;) {
        if (failed_) return Event{Kind::protocolError};
        // This view, and the pointers taken from it, refer to pending_ and are void once failWith
        // clears it or feed changes it.
        const std::string_view rest = std::string_view(pending_).substr(consumed_);
        if (rest.size() < 2) return Event{};
        const auto* bytes = reinterpret_cast<const unsigned char*>(rest.data());
        const bool fin = (bytes[0] & 0x80) != 0;
        const std::uint8_t opcodeBits = bytes[0] & 0x0F;
        const bool masked = (bytes[1] & 0x80) != 0;
        std::uint64_t length = bytes[1] & 0x7F;
        // No extension was agreed, so no reserved bit may be set; a client
        // masks every frame and a server none.
        if ((bytes[0] & 0x70) != 0 || !isKnown(opcodeBits) || masked != (reader_ == Role::server)) {
            return failWith(Kind::protocolError);
        }
        const auto opcode = static_cast<Opcode>(opcodeBits);
        std::size_t header = 2;
        if (length == 126) {
            if (rest.size() < 4) return Event{};
            length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
            header = 4;
            // A length that would have fitted the shorter form is an error, here and in the
            // eight-byte case below.
            if (length < 126) return failWith(Kind::protocolError);
        } else if (length == 127) {
            if (rest.size() < 10) return Event{};
            length = 0;
            for (int k = 2; k < 10; ++k) length = (length << 8) | bytes[k];
            header = 10;
            if (length <= 0xFFFF || (length >> 63) != 0) return failWith(Kind::protocolError);
        }
        if (isControl(opcode) && (!fin || length > kMaximumControlPayload)) return failWith(Kind::protocolError);
        if (!isControl(opcode)) {
            // A fragment continues a message, and only a fragment does.
            if ((opcode == Opcode::continuation) != messageKind_.has_value()) return failWith(Kind::protocolError);
            // With a maximum of 1000 and 600 bytes held, a header announcing 500 more fails at
            // once, without waiting for the payload. Reaching exactly the maximum is allowed.
            if (length > maximum_ || message_.size() + length > maximum_) return failWith(Kind::tooBig);
        }
        const std::size_t keyLength = masked ? 4 : 0;
        // The first test keeps the subtraction from wrapping below zero, and subtracting avoids
        // adding a huge announced length to the header size.
        if (rest.size() < header + keyLength || rest.size() - header - keyLength < length) return Event{};
        std::string payload(rest.substr(header + keyLength, static_cast<std::size_t>(length)));
        if (masked) {
            const unsigned char* key = bytes + header;
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
        }
        consumed_ += header + keyLength + static_cast<std::size_t>(length);

        // Control frames return from here without touching message_ or messageKind_, so they may
        // arrive between the fragments of a message.
        switch (opcode) {
            case Opcode::ping:
                return Event{Kind::ping, std::move(payload)};
            case Opcode::pong:
                return Event{Kind::pong, std::move(payload)};
            case Opcode::close: {
                if (payload.empty()) return Event{Kind::close, {}, 1005};
                // A code takes two bytes, so a single byte can't be one.
                if (payload.size() == 1) return failWith(Kind::protocolError);
                const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                             static_cast<unsigned char>(payload[1]));
                std::string reason = payload.substr(2);
                if (!isValidCloseCode(code) || !isValidUTF8(reason)) return failWith(Kind::protocolError);
                return Event{Kind::close, std::move(reason), code};
            }
            default:
                break;
        }
        // Continuations leave the kind alone, so the first fragment decides whether the message is
        // text or binary.
        if (opcode != Opcode::continuation) messageKind_ = opcode;
        message_.append(payload);
        if (!fin) continue;
        const Opcode kind = *messageKind_;
        messageKind_.reset();
        std::string message = std::move(message_);
        // A moved-from string has an unspecified value, so it is cleared before the next message
        // is appended.
        message_.clear();
        if (kind == Opcode::text) {
            // UTF-8 is checked on the joined message, because a character may be split across two
            // fragments.
            if (!isValidUTF8(message)) return failWith(Kind::protocolError);
            return Event{Kind::text, std::move(message)};
        }
        return Event{Kind::binary, std::move(message)};
    }
}

std::size_t headLength(std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    // For "GET / HTTP/1.1" and a blank line the match is at 14 and the result is 18, the offset of
    // the first byte after the head.
    return end == std::string_view::npos ? std::string_view::npos : end + 4;
}

std::optional<HTTPHead> parseHead(std::string_view head) {
    if (head.find('\0') != std::string_view::npos) return std::nullopt;
    HTTPHead result;
    std::size_t position = 0;
    bool first = true;
    while (position < head.size()) {
        const auto end = head.find("\r\n", position);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = head.substr(position, end - position);
        position = end + 2;
        // The blank line ends the head and anything after it is ignored. If it comes first there
        // is no start line, and the check after the loop returns nullopt.
        if (line.empty()) break;
        if (first) {
            result.startLine = std::string(line);
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string name = lowercase(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        auto& field = result.fields[name];
        // Repeated fields are joined into one list: "keep-alive" and then "Upgrade" become
        // "keep-alive, Upgrade", which listsToken can split again.
        if (!field.empty()) field += ", ";
        field += value;
    }
    if (first) return std::nullopt;
    return result;
}

std::string makeKey() {
    std::array<unsigned char, 16> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) throw std::runtime_error("No random key");
    return base64(nonce.data(), nonce.size());
}

std::string acceptValue(std::string_view key) {
    std::string input(key);
    input += kAcceptGUID;
    // The buffer has room for any digest; EVP_Digest sets size to the 20 bytes SHA-1 uses, and
    // only those are encoded.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("No SHA-1");
    }
    return base64(digest.data(), size);
}

std::string upgradeRequest(std::string_view hostField, std::string_view target,
                           const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
    std::string request = "GET ";
    request.append(target).append(" HTTP/1.1\r\nHost: ").append(hostField);
    request.append("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ").append(key);
    request.append("\r\nSec-WebSocket-Version: 13\r\n");
    for (const auto& [name, value] : fields) {
        // The handshake's own fields are ours to set.
        const std::string lower = lowercase(name);
        // A caller's Sec-WebSocket-Protocol or Sec-WebSocket-Extensions is dropped here as well,
        // which fits isUpgradeAccepted refusing any reply that contains one.
        if (lower == "host" || lower == "upgrade" || lower == "connection" || lower.starts_with("sec-websocket-")) continue;
        request.append(name).append(": ").append(value).append("\r\n");
    }
    request.append("\r\n");
    return request;
}

bool isUpgradeAccepted(const HTTPHead& response, std::string_view key) {
    if (!response.startLine.starts_with("HTTP/1.1 101")) return false;
    if (!listsToken(response, "upgrade", "websocket") || !listsToken(response, "connection", "upgrade")) return false;
    const auto accept = response.fields.find("sec-websocket-accept");
    // The expected value is recomputed from the key that was sent and compared exactly, since
    // base64 is case-sensitive.
    if (accept == response.fields.end() || accept->second != acceptValue(key)) return false;
    // Nothing was offered, so nothing may be chosen.
    return !response.fields.contains("sec-websocket-extensions") && !response.fields.contains("sec-websocket-protocol");
}

std::optional<std::string> upgradeResponse(const HTTPHead& request) {
    // The lookup relies on lower-case names, so request should come from parseHead.
    const auto key = request.fields.find("sec-websocket-key");
    if (!request.startLine.starts_with("GET ") || key == request.fields.end() ||
        !listsToken(request, "upgrade", "websocket") || !listsToken(request, "connection", "upgrade")) {
        return std::nullopt;
    }
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           acceptValue(key->second) + "\r\n\r\n";
}

}  // namespace nvk::detail::websocket
