#pragma once
// The value-type rich text: characters (extended grapheme clusters, found
// with ICU's character break iterator over the whole text) with runs of
// attributes. The text is kept as UTF-8; an Index is a byte offset that
// lies on a character boundary, so a plain-text position of string() is
// the same offset. Ranges are half-open.
//
// Equality: the same runs (adjacent runs with equal attributes count as
// one), each with equal attributes and canonically equivalent characters.
// Hashing agrees with it. Copies are independent. Any thread; not shared.

#include "nvk/RichTextAttributes.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class AttributedString {
public:
    struct Index {
        std::size_t offset = 0;
        friend auto operator<=>(const Index&, const Index&) = default;
    };
    struct Range {
        Index lowerBound;
        Index upperBound;
        bool isEmpty() const noexcept { return lowerBound == upperBound; }
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Run {
        Range range;
        const AttributeContainer& attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string_view text, AttributeContainer attributes = {});

    // The characters as a plain string.
    const std::string& string() const noexcept { return text_; }
    Index startIndex() const noexcept { return {0}; }
    Index endIndex() const noexcept { return {text_.size()}; }
    std::size_t characterCount() const;
    std::vector<Run> runs() const;

    // i moved by n characters (backwards when negative); none when that
    // leaves the text. i must be a character boundary.
    std::optional<Index> index(Index i, std::ptrdiff_t offsetByCharacters) const;
    // The index of a plain-text position (a byte offset of string()); none
    // when it is past the end or not a character boundary.
    std::optional<Index> index(std::size_t plainPosition) const;
    bool isCharacterBoundary(std::size_t offset) const;

    AttributedString slice(Range range) const;
    AttributedString slice(Index from) const { return slice(Range{from, endIndex()}); }

    // Attributes of the character at i (of the last run when i is the end).
    const AttributeContainer& attributes(Index i) const;

    void setAttributes(const AttributeContainer& attributes, std::optional<Range> range = std::nullopt);
    AttributedString settingAttributes(const AttributeContainer& attributes) const;
    void mergeAttributes(const AttributeContainer& attributes,
                         AttributeContainer::MergePolicy policy = AttributeContainer::MergePolicy::keepNew,
                         std::optional<Range> range = std::nullopt);
    void replaceSubrange(Range range, const AttributedString& replacement);
    void append(const AttributedString& other);

    friend bool operator==(const AttributedString& a, const AttributedString& b);
    std::size_t hash() const noexcept;

private:
    struct Storage {
        std::size_t length;
        AttributeContainer attributes;
    };
    std::size_t splitAt(std::size_t offset);
    void coalesce();
    void checkRange(Range range) const;

    std::string text_;
    std::vector<Storage> runs_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AttributedString> {
    std::size_t operator()(const nvk::AttributedString& s) const noexcept { return s.hash(); }
};
