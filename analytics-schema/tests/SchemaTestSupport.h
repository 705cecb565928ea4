#pragma once
// Bytes written as spaced hexadecimal ("08 03 10 01"), as the schema's
// examples give them, the unknown fields of a generated message, and the
// round trip of a byte example.

#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace nvk::test_support {

// A new message of type M given to fill; a plain function, so that a table
// of examples instantiates no std::function per row.
template <class M, auto fill>
std::unique_ptr<google::protobuf::Message> make() {
    auto message = std::make_unique<M>();
    fill(*message);
    return message;
}

using Builder = std::unique_ptr<google::protobuf::Message> (*)();

inline std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        if (!text.empty()) text += ' ';
        text += pair;
    }
    return text;
}

inline std::string fromHex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return bytes;
}

inline google::protobuf::UnknownFieldSet& unknownFields(google::protobuf::Message& message) {
    return *message.GetReflection()->MutableUnknownFields(&message);
}

// A message built, its bytes as the schema's example gives them, and where
// they differ the bytes decoding starts from.
struct ByteExample {
    const char* name;
    Builder build;
    std::string encoded;
    // Where decoding starts from other bytes than it encodes back to.
    std::string decodedFrom = {};
};

inline const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";
inline const std::string kZeroDouble = "00 00 00 00 00 00 00 00";
inline const std::string kOneAndAHalf = "00 00 00 00 00 00 F8 3F";
inline constexpr std::uint32_t kMaxUInt32 = std::numeric_limits<std::uint32_t>::max();

// Encodes to the example's bytes, decodes from them to an equal message,
// and encodes back to the same bytes.
inline void expectRoundTrips(const ByteExample& example) {
    SCOPED_TRACE(example.name);
    const auto built = example.build();
    EXPECT_EQ(hexBytes(built->SerializeAsString()), example.encoded);
    const auto decoded = std::unique_ptr<google::protobuf::Message>(built->New());
    ASSERT_TRUE(decoded->ParseFromString(fromHex(example.decodedFrom.empty() ? example.encoded : example.decodedFrom)));
    EXPECT_TRUE(analyticsMessagesEqual(*decoded, *built));
    EXPECT_EQ(hexBytes(decoded->SerializeAsString()), example.encoded);
}

}  // namespace nvk::test_support
