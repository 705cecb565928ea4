#pragma once
// Bytes written as spaced hexadecimal ("08 03 10 01"), as the schema's
// examples give them, and the unknown fields of a generated message.

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdio>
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

}  // namespace nvk::test_support
