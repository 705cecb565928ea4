/*
 * Checks web-socket framing and the opening handshake on byte strings alone, without a socket.
 * Frames go through readAll, which feeds a FrameReader, drains its events and returns them for
 * comparison with the expected ones. Encoded frames are read back by the opposite role, because a
 * reader refuses frames masked the way its own side would send them. The handshake test builds a
 * request, answers it from its parsed form, and then checks the answer against the right key, a
 * wrong key and several faulty heads.
 */
#include "WebSocketFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk::detail::websocket;

namespace web_socket_framing_tests {

using Kind = FrameReader::Event::Kind;

// Takes ints because values above 0x7F in a list of char would be a narrowing error where char is
// signed.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (const int value : values) result.push_back(static_cast<char>(value));
    return result;
}

struct Read {
    Kind kind;
    std::string payload;
    // Stays 0 for the events that the tables list without a code.
    std::uint16_t closeCode = 0;
};

// Every event the input completes, fed one byte at a time, so that no
// frame boundary is assumed to fall on a read's.
std::vector<Read> readAll(Role role, const std::string& input, std::size_t maximum = 1 << 20) {
    // The default maximum of 1 MiB leaves room for the largest table payload, 65536 bytes, so a
    // table case cannot fail for its size.
    FrameReader reader(role, maximum);
    std::vector<Read> events;
    for (const char c : input) {
        reader.feed(std::string_view(&c, 1));
        // Drained until needMore before the next byte goes in, so events are collected in the
        // order in which their last bytes arrive.
        for (auto event = reader.next(); event.kind != Kind::needMore; event = reader.next()) {
            events.push_back({event.kind, event.payload, event.closeCode});
            // After a failure there is no frame boundary to go on from, so the error is the last
            // event and the rest of the input is not fed.
            if (event.kind == Kind::protocolError || event.kind == Kind::tooBig) return events;
        }
    }
    return events;
}

TEST(WebSocketFramingTests, readsTheRFCsExamplesAndRefusesBrokenFrames) {
    // 0x81 is a final text frame and 0x85 the mask bit plus length 5; the next four bytes are the
    // mask. The first payload byte unmasks as 0x7f ^ 0x37 = 0x48, an "H".
    const std::string helloMasked = bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    // 0x01 is a text frame without the final bit, so this opens a message; 0x80 in the next string
    // is the final continuation that completes it.
    const std::string hel = bytes({0x01, 0x03, 0x48, 0x65, 0x6c});
    const std::string lo = bytes({0x80, 0x02, 0x6c, 0x6f});
    struct Case {
        const char* name;
        Role role;
        std::string input;
        std::vector<Read> events;
    };
    // A length byte of 0x7E is followed by a 16-bit length and 0x7F by a 64-bit one, high byte
    // first: 01 00 is 256, and 01 00 00 at the end of eight bytes is 65536. In a close, 0F A0 is
    // code 4000 and the remaining bytes are the reason. 03 ED is 1005, which a reader reports for
    // a close without a code and which must not be sent. C0 AF is an overlong form of "/", so it
    // is not valid UTF-8.
    const std::vector<Case> cases = {
        {"unmasked text", Role::client, bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), {{Kind::text, "Hello"}}},
        {"masked text", Role::server, helloMasked, {{Kind::text, "Hello"}}},
        {"fragments around a ping", Role::client, hel + bytes({0x89, 0x02, 0x6f, 0x6b}) + lo,
         {{Kind::ping, "ok"}, {Kind::text, "Hello"}}},
        {"256-byte binary", Role::client, bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'b'),
         {{Kind::binary, std::string(256, 'b')}}},
        {"64 KiB binary", Role::client, bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}) + std::string(65536, 'c'),
         {{Kind::binary, std::string(65536, 'c')}}},
        {"close with code and reason", Role::client, bytes({0x88, 0x04, 0x0F, 0xA0, 0x6f, 0x6b}),
         {{Kind::close, "ok", 4000}}},
        {"close without a code", Role::client, bytes({0x88, 0x00}), {{Kind::close, "", 1005}}},
        {"a masked frame to a client", Role::client, helloMasked, {{Kind::protocolError, ""}}},
        {"an unmasked frame to a server", Role::server, bytes({0x81, 0x01, 0x41}), {{Kind::protocolError, ""}}},
        {"a reserved bit", Role::client, bytes({0xC1, 0x01, 0x41}), {{Kind::protocolError, ""}}},
        {"an unknown opcode", Role::client, bytes({0x8F, 0x00}), {{Kind::protocolError, ""}}},
        {"a fragmented ping", Role::client, bytes({0x09, 0x00}), {{Kind::protocolError, ""}}},
        {"a long ping", Role::client, bytes({0x89, 0x7E, 0x00, 0x7E}) + std::string(126, 'p'), {{Kind::protocolError, ""}}},
        {"a continuation with no message", Role::client, lo, {{Kind::protocolError, ""}}},
        {"a new message inside a message", Role::client, hel + hel, {{Kind::protocolError, ""}}},
        {"a length not in its shortest form", Role::client, bytes({0x81, 0x7E, 0x00, 0x05}) + "Hello",
         {{Kind::protocolError, ""}}},
        {"text that is not UTF-8", Role::client, bytes({0x81, 0x02, 0xC0, 0xAF}), {{Kind::protocolError, ""}}},
        {"a close code no frame may carry", Role::client, bytes({0x88, 0x02, 0x03, 0xED}), {{Kind::protocolError, ""}}},
        {"a close with one byte", Role::client, bytes({0x88, 0x01, 0x03}), {{Kind::protocolError, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = readAll(c.role, c.input);
        // Asserted rather than expected, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(events.size(), c.events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.events[i].kind);
            EXPECT_EQ(events[i].payload, c.events[i].payload);
            EXPECT_EQ(events[i].closeCode, c.events[i].closeCode);
        }
    }
}

TEST(WebSocketFramingTests, aMessageOverTheMaximumFailsFromItsHeaderAlone) {
    // The header announces 2^40 bytes; none of them is needed to refuse it.
    FrameReader reader(Role::client, 1024);
    reader.feed(bytes({0x82, 0x7F, 0, 0, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reader.next().kind, Kind::tooBig);
    // Fragments count together.
    const std::string half = std::string(600, 'x');
    // 0x0258 is 600, so each fragment fits under 1024 and only their sum of 1200 goes over.
    const auto events = readAll(Role::client, bytes({0x01, 0x7E, 0x02, 0x58}) + half + bytes({0x80, 0x7E, 0x02, 0x58}) + half,
                                1024);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::tooBig);
}

TEST(WebSocketFramingTests, framesWrittenByEitherSideReadBack) {
    // These sizes sit at the edges of the three length forms: up to 125 in the length byte itself,
    // up to 65535 in 16 bits, and 64 bits from 65536 on.
    for (const std::size_t size : {0u, 125u, 126u, 65535u, 65536u}) {
        SCOPED_TRACE(size);
        const std::string payload(size, 'z');
        const auto fromClient = readAll(Role::server, encodeFrame(Role::client, Opcode::binary, payload));
        const auto fromServer = readAll(Role::client, encodeFrame(Role::server, Opcode::text, payload));
        ASSERT_EQ(fromClient.size(), 1u);
        ASSERT_EQ(fromServer.size(), 1u);
        EXPECT_EQ(fromClient[0].payload, payload);
        EXPECT_EQ(fromServer[0].payload, payload);
    }
    const auto closed = readAll(Role::server, encodeFrame(Role::client, Opcode::close, closePayload(1000, "bye")));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].closeCode, 1000);
    EXPECT_EQ(closed[0].payload, "bye");
}

TEST(WebSocketFramingTests, theHandshakeAcceptsOnlyTheAnswerToItsKey) {
    // The RFC's example key and answer.
    EXPECT_EQ(acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = makeKey();
    // 24 characters is what 16 bytes take in base64, padding included.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_NE(key, makeKey());

    // The caller's own Sec-WebSocket-Key has to give way to the generated key; otherwise the
    // server would answer a key that the client does not check against.
    const std::string request =
        upgradeRequest("example.com:8443", "/chat?x=1", {{"Origin", "https://a.example"}, {"Sec-WebSocket-Key", "forged"}}, key);
    const auto requestHead = parseHead(request.substr(0, headLength(request)));
    ASSERT_TRUE(requestHead);
    EXPECT_EQ(requestHead->startLine, "GET /chat?x=1 HTTP/1.1");
    // Looked up in lower case although the request was built with mixed-case names, so this also
    // checks that parsing folds them.
    EXPECT_EQ(requestHead->fields.at("host"), "example.com:8443");
    EXPECT_EQ(requestHead->fields.at("origin"), "https://a.example");
    EXPECT_EQ(requestHead->fields.at("sec-websocket-key"), key);

    const auto response = upgradeResponse(*requestHead);
    ASSERT_TRUE(response);
    const auto accepted = parseHead(*response);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(isUpgradeAccepted(*accepted, key));
    // The same answer must fail for another key, which shows that the accept value is compared and
    // not merely present.
    EXPECT_FALSE(isUpgradeAccepted(*accepted, makeKey()));

    struct Case {
        const char* name;
        std::string head;
    };
    // Correct for this key, so the cases that carry it can only be refused for the fault they are
    // named after.
    const std::string answer = "Sec-WebSocket-Accept: " + acceptValue(key) + "\r\n";
    const std::vector<Case> refused = {
        {"not 101", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + answer + "\r\n"},
        {"no upgrade field", "HTTP/1.1 101 Switching\r\nConnection: Upgrade\r\n" + answer + "\r\n"},
        {"no accept value", "HTTP/1.1 101 Switching\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
        {"an extension nobody offered",
         "HTTP/1.1 101 Switching\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + answer +
             "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto head = parseHead(c.head);
        ASSERT_TRUE(head);
        EXPECT_FALSE(isUpgradeAccepted(*head, key));
    }
    EXPECT_FALSE(parseHead("HTTP/1.1 101 X\r\nbroken line\r\n\r\n"));
    // The blank line has not arrived, so the head has no length yet; the test server's loop takes
    // npos as the sign to read on.
    EXPECT_EQ(headLength("HTTP/1.1 101 X\r\nA: b\r\n"), std::string_view::npos);
}

}  // namespace web_socket_framing_tests
