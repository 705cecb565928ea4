#pragma once
// A label given either as plain text or as rich text; views pick the plain
// or the rich rendering by its case. A value type; copies are independent.
//
// Equality: the same case and equal payloads (plain texts canonically
// equivalent; rich texts equal as AttributedString defines it). A plain and
// a rich value are never equal, even with the same characters. Hashing
// feeds the case number (0 plain, 1 rich) and then the payload's hash.

#include "nvk/AttributedString.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace nvk {

class AttributableText {
public:
    struct Text {
        std::string string;
    };
    struct AttributedText {
        AttributedString attributedString;
    };

    AttributableText(Text text) : storage_(std::move(text)) {}
    AttributableText(AttributedText text) : storage_(std::move(text)) {}
    static AttributableText text(std::string string) { return Text{std::move(string)}; }
    static AttributableText attributedText(AttributedString string) { return AttributedText{std::move(string)}; }

    const std::variant<Text, AttributedText>& storage() const noexcept { return storage_; }
    bool isText() const noexcept { return storage_.index() == 0; }

    // The plain text: the string, or the rich text's characters.
    const std::string& string() const;

    friend bool operator==(const AttributableText& a, const AttributableText& b);
    std::size_t hash() const noexcept;

private:
    std::variant<Text, AttributedText> storage_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AttributableText> {
    std::size_t operator()(const nvk::AttributableText& t) const noexcept { return t.hash(); }
};
