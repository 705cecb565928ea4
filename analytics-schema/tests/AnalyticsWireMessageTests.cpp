// Unknown records kept as the bytes that were read: written back unchanged,
// compared and hashed byte for byte, in both kinds of generated code (the
// reflection-driven CODE_SIZE event files, the SPEED envelope and map file),
// and malformed input refused with our error.

#include "nvk/AnalyticsWireMessage.h"

#include "nvk/AnalyticsEventSchema.h"
#include "nvk/Error.h"

#include "SchemaTestSupport.h"
#include "analytics_event_envelope.pb.h"
#include "quorrel_ads_files_health_image_home_events.pb.h"
#include "quorrel_chat_events.pb.h"
#include "quorrel_chat_partner_referral_events.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

using namespace nvk;
using namespace nvk::test_support;

namespace analytics_wire_message_tests {

namespace v1 = protobuf_analytics_events::v1;
using Action = AnalyticsWireMessage<v1::QuorrelTesselUnitAction>;          // CODE_SIZE
using UserMessage = AnalyticsWireMessage<v1::QuorrelUserMessageMetadata>;  // CODE_SIZE, nested
using TerminalError = AnalyticsWireMessage<v1::QuorrelTurnTerminalError>;  // CODE_SIZE, repeated nested
using Envelope = AnalyticsWireMessage<v1::AnalyticsEventEnvelope>;         // SPEED
using Referral = AnalyticsWireMessage<v1::QuorrelPartnerReferralCaptured>;  // SPEED, map
using MenuImpression = AnalyticsWireMessage<v1::QuorrelSidebarMenuItemImpression>;  // CODE_SIZE, packed

// Decodes hexadecimal bytes as W and encodes them again. As a template it yields one plain
// function for each message type, so the table below can store them behind the same pointer type.
template <class W>
std::string reencoded(std::string_view hex) {
    return hexBytes(W::decode(fromHex(hex)).encode());
}

// Compares two decoded messages and, when they are equal, also requires equal hashes. Unequal
// messages may share a hash, so nothing is asked of them.
template <class W>
bool decodedEqual(std::string_view a, std::string_view b) {
    const auto first = W::decode(fromHex(a));
    const auto second = W::decode(fromHex(b));
    const bool equal = first == second;
    if (equal) {
        EXPECT_EQ(first.hash(), second.hash()) << a << " / " << b;
    }
    return equal;
}

// One input with the function that re-encodes it. An empty encoded field means the output must
// equal the input, so rows name an output just where the order or form changes.
struct RoundTrip {
    const char* name;
    std::string (*reencode)(std::string_view);
    std::string input;
    // Where declared fields move ahead of the unknown records.
    std::string encoded = {};
};

TEST(AnalyticsWireMessageTests, UnknownRecordsAreWrittenBackAsRead) {
    // A tag is the field number times 8 plus the wire type, so 28, 29, 2A, 2B, 2C and 2D are field
    // 5 as varint, fixed64, length-delimited, group start, group end and fixed32. In "28 80 00"
    // the value 0 takes two bytes where one would do, and that length must survive. In the
    // interleaved row the declared records 0A and 20 move to the front, and 28, 30 and 2A follow
    // in the order they were read. In the merged row two nested bodies of 3 bytes become one of
    // length 06.
    const RoundTrip cases[] = {
        {"varint 0 in two bytes", reencoded<Action>, "28 80 00"},
        {"varint 1 in ten bytes", reencoded<Action>, "28 81 80 80 80 80 80 80 80 80 00"},
        {"tenth varint byte with spare bits", reencoded<Action>, "28 FF FF FF FF FF FF FF FF FF 7F"},
        {"shortest varint", reencoded<Action>, "28 00"},
        {"two-byte tag", reencoded<Action>, "A8 00 01"},
        {"five-byte tag", reencoded<Action>, "A8 80 80 80 00 01"},
        {"two-byte length", reencoded<Action>, "2A 81 00 61"},
        {"fixed64 and fixed32", reencoded<Action>, "29 01 02 03 04 05 06 07 08 2D 01 02 03 04"},
        {"group with a long varint inside", reencoded<Action>, "2B 08 80 00 33 38 01 34 2C"},
        {"declared number, other wire type", reencoded<Action>, "08 81 00"},
        {"interleaved with declared fields", reencoded<Action>, "28 80 00 0A 01 61 30 85 00 20 01 2A 00",
         "0A 01 61 20 01 28 80 00 30 85 00 2A 00"},
        {"a declared field is written shortest", reencoded<Action>, "20 81 00", "20 01"},
        {"nested message", reencoded<UserMessage>, "32 03 18 80 00"},
        {"nested records merge into one message", reencoded<UserMessage>, "32 03 18 80 00 0A 00 32 03 20 80 00",
         "0A 00 32 06 18 80 00 20 80 00"},
        {"repeated nested messages by element", reencoded<TerminalError>,
         "3A 03 28 80 00 3A 02 0A 00 3A 03 30 81 00 A0 06 80 00"},
        {"envelope", reencoded<Envelope>, "68 80 00"},
        {"envelope metadata", reencoded<Envelope>, "32 04 98 06 80 00 0A 01 65", "0A 01 65 32 04 98 06 80 00"},
        {"beside a map", reencoded<Referral>, "5A 04 0A 00 12 00 A0 06 80 00"},
        {"nested beside a map", reencoded<Envelope>, "4A 0E 12 0C 12 06 0A 01 6B 12 01 76 98 06 80 00"},
        {"beside a packed list", reencoded<MenuImpression>, "0A 02 01 02 10 80 00"},
        {"beside an unpacked list", reencoded<MenuImpression>, "08 01 10 80 00 08 02", "0A 02 01 02 10 80 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reencode(c.input), c.encoded.empty() ? c.input : c.encoded) << c.name;
    }
}

// Two inputs decoded as the same message type, with the answer expected from comparing them.
struct Comparison {
    const char* name;
    bool (*equal)(std::string_view, std::string_view);
    std::string a;
    std::string b;
    bool expected;
};

TEST(AnalyticsWireMessageTests, EqualityComparesUnknownBytesAsRead) {
    // Values alone do not decide: "28 00" and "28 80 00" both say field 5 is 0, but differ as
    // bytes and so are unequal. Declared fields compare by value, which is why their order on the
    // wire plays no part.
    const Comparison cases[] = {
        {"0 in one and in two bytes", decodedEqual<Action>, "28 00", "28 80 00", false},
        {"the same long form", decodedEqual<Action>, "28 80 00", "28 80 00", true},
        {"two-byte tag and one-byte tag", decodedEqual<Action>, "A8 00 01", "28 01", false},
        {"declared fields in another order", decodedEqual<Action>, "20 01 0A 01 61 28 80 00",
         "0A 01 61 20 01 28 80 00", true},
        {"nested long and short", decodedEqual<UserMessage>, "32 03 18 80 00", "32 02 18 00", false},
        {"nested the same", decodedEqual<UserMessage>, "32 03 18 80 00", "32 03 18 80 00", true},
        {"repeated element long and short", decodedEqual<TerminalError>, "3A 02 0A 00 3A 03 28 80 00",
         "3A 02 0A 00 3A 02 28 00", false},
        {"envelope", decodedEqual<Envelope>, "68 80 00", "68 00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.equal(c.a, c.b), c.expected) << c.name;
}

TEST(AnalyticsWireMessageTests, MalformedInputIsRefused) {
    std::string deepGroups;
    // Repeats the start of a group with field number 5; no end follows for any of them.
    for (int i = 0; i < 200; ++i) deepGroups += "2B ";
    // "2A 05 61" promises five bytes and brings one, and "2B 34" opens group 5 but closes group 6.
    // A varint may take ten bytes at most, so eleven are refused while the ten-byte forms in the
    // round trips are accepted. "32 05 18 80 00" announces five nested bytes where three remain.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated varint", "28 80"},
        {"truncated length-delimited record", "2A 05 61"},
        {"truncated fixed64", "29 01 02"},
        {"truncated fixed32", "2D 01"},
        {"varint of eleven bytes", "28 FF FF FF FF FF FF FF FF FF FF 01"},
        {"field number 0", "00 01"},
        {"wire type 6", "2E 00"},
        {"wire type 7", "2F 00"},
        {"group end without a start", "2C"},
        {"group ended by another number", "2B 34"},
        {"truncated group", "2B 08 01"},
        {"groups nested 200 deep", deepGroups},
        {"truncated inside a nested message", "32 05 18 80 00"},
        {"string that is not UTF-8", "0A 01 FF"},
    };
    for (const auto& [name, hex] : cases) {
        // Caught by hand instead of with EXPECT_THROW, so that the domain and code can be checked
        // too. ADD_FAILURE records an input that was read and lets the loop go on to the next.
        try {
            (void)UserMessage::decode(fromHex(hex));
            ADD_FAILURE() << name << " was read";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "google.protobuf.util.Status") << name;
            EXPECT_EQ(error.code(), 3) << name;
        }
    }
}

TEST(AnalyticsWireMessageTests, MergingAppendsToWhatWasKept) {
    auto action = Action::decode(fromHex("28 80 00"));
    // Once a long record has been kept, later ones must line up behind it even when they are in
    // shortest form; otherwise 30 00 could be written ahead of 28 80 00 or lost from the kept
    // bytes.
    action.merge(fromHex("30 00"));  // shortest, after kept bytes
    action.merge(fromHex("38 81 00"));
    EXPECT_EQ(hexBytes(action.unknownFields()), "28 80 00 30 00 38 81 00");

    // Elements merged into a list follow the ones it held.
    auto error = TerminalError::decode(fromHex("3A 03 28 80 00"));
    // The merged element becomes the second in the list, so its long record must be kept under the
    // second place and not under the first, which already has bytes of its own.
    error.merge(fromHex("3A 03 30 81 00"));
    EXPECT_EQ(hexBytes(error.encode()), "3A 03 28 80 00 3A 03 30 81 00");

    // A copy keeps the bytes: they belong to places in the tree, not to
    // objects.
    const auto copy = error;
    // Equality covers the kept bytes as well as the declared fields, and encoding the copy shows
    // that they are written from it in the right elements.
    EXPECT_EQ(copy, error);
    EXPECT_EQ(hexBytes(copy.encode()), "3A 03 28 80 00 3A 03 30 81 00");
}

TEST(AnalyticsWireMessageTests, UnknownFieldsAreReadReplacedAndDiscarded) {
    auto action = Action::decode(fromHex("0A 01 61 28 80 00"));
    EXPECT_EQ(hexBytes(action.unknownFields()), "28 80 00");

    // Replaces the kept records as a whole: 28 80 00 is gone and A8 00 01 stands after the
    // declared field.
    action.setUnknownFields(fromHex("A8 00 01"));
    EXPECT_EQ(hexBytes(action.encode()), "0A 01 61 A8 00 01");
    // The new bytes are parsed before use: 2A 05 announces five bytes that do not follow, so it is
    // refused like malformed input to decode.
    EXPECT_THROW(action.setUnknownFields(fromHex("2A 05")), Error);

    action.setUnknownFields("");
    EXPECT_EQ(hexBytes(action.encode()), "0A 01 61");
    // Equal to a message that never had unknown records, so removing them leaves no trace that
    // equality could see.
    EXPECT_EQ(action, Action::decode(fromHex("0A 01 61")));

    // Changed through the library, the message's unknown fields are no longer
    // what was kept: its form applies again.
    auto changed = Action::decode(fromHex("28 80 00"));
    // This call reaches the message directly and bypasses the kept bytes. Encoding must notice
    // that they no longer match: the record is written in its shortest form, 28 00, followed by
    // the new 30 01.
    unknownFields(changed.message).AddVarint(6, 1);
    EXPECT_EQ(hexBytes(changed.encode()), "28 00 30 01");
    auto discarded = UserMessage::decode(fromHex("32 03 18 80 00"));
    discarded.message.DiscardUnknownFields();
    // The nested message lost its contents but is still present, hence tag 32 with length 00
    // instead of no bytes at all.
    EXPECT_EQ(hexBytes(discarded.encode()), "32 00");
}

TEST(AnalyticsWireMessageTests, ShortestFormsKeepNothing) {
    // The common case stays the library's: nothing kept beside the message.
    EXPECT_TRUE(Action::decode(fromHex("0A 01 61 28 00 2A 01 62 2B 08 01 2C")).unknownBytes.empty());
    // 98 06 is the tag of field 99, and 99 * 8 = 792 does not fit in the 7 bits of one byte, so
    // two bytes are the shortest form here and nothing is kept.
    EXPECT_TRUE(Envelope::decode(fromHex("0A 01 65 32 03 98 06 00")).unknownBytes.empty());
    EXPECT_FALSE(Action::decode(fromHex("28 80 00")).unknownBytes.empty());
}

}  // namespace analytics_wire_message_tests
