#pragma once
// The attribute values both rich-text types carry: fonts with their traits,
// colours, links, underline and strike-through styles, attachments and
// presentation intents (the block structure: paragraphs, headers, lists and
// their items, code blocks, block quotes, tables).
//
// Attributes are a name-to-value map; the names below are the platform's
// own. Values compare by value, except attachments, which are objects and
// compare by identity.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

inline constexpr std::string_view kFontAttributeName = "NSFont";
inline constexpr std::string_view kForegroundColorAttributeName = "NSColor";
inline constexpr std::string_view kBackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr std::string_view kLinkAttributeName = "NSLink";
inline constexpr std::string_view kUnderlineStyleAttributeName = "NSUnderline";
inline constexpr std::string_view kStrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr std::string_view kAttachmentAttributeName = "NSAttachment";
inline constexpr std::string_view kPresentationIntentAttributeName = "NSPresentationIntent";

// The character that stands for an attachment in the text.
inline constexpr char16_t kAttachmentCharacter = u'\uFFFC';

// An sRGB colour, components in [0, 1].
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

// A font by family, size, symbolic traits (the platform's bit layout) and
// weight (the platform's scale, -1 lightest .. 1 heaviest; none: regular,
// or whatever the bold trait says). An empty family or a zero size means
// the default. Named apart from the
// view layer's Font: two classes of one name in one namespace, defined in
// different source files, link one's inline members for the other.
struct RichTextFont {
    static constexpr std::uint32_t kItalicTrait = 1u << 0;
    static constexpr std::uint32_t kBoldTrait = 1u << 1;
    static constexpr std::uint32_t kMonoSpaceTrait = 1u << 10;

    std::string familyName;
    double pointSize = 0;
    std::uint32_t symbolicTraits = 0;
    std::optional<double> weight;

    bool has(std::uint32_t trait) const noexcept { return (symbolicTraits & trait) != 0; }
    RichTextFont adding(std::uint32_t trait) const {
        RichTextFont f = *this;
        f.symbolicTraits |= trait;
        return f;
    }
    friend bool operator==(const RichTextFont&, const RichTextFont&) = default;
};

// An attachment object embedded in rich text (an image, a file). Clients
// derive from it to carry their own content; the writers know only the
// contents bytes and their media type.
class NSTextAttachment {
public:
    NSTextAttachment() = default;
    NSTextAttachment(std::vector<std::uint8_t> bytes, std::string type)
        : contents(std::move(bytes)), mimeType(std::move(type)) {}
    virtual ~NSTextAttachment();

    std::vector<std::uint8_t> contents;
    std::string mimeType;
};

// The block structure of a run of text: its components run from the
// innermost block (the paragraph itself) to the outermost enclosing block.
// Every block of a document has its own identity, shared by all of its runs.
struct PresentationIntent {
    enum class Kind {
        paragraph,
        header,          // value: the level, 1 to 6
        orderedList,
        unorderedList,
        listItem,        // value: the ordinal
        codeBlock,       // languageHint
        blockQuote,
        thematicBreak,
        table,
        tableHeaderRow,
        tableRow,        // value: the row index
        tableCell,       // value: the column index
    };

    struct IntentType {
        Kind kind = Kind::paragraph;
        std::int64_t identity = 0;
        std::int64_t value = 0;
        std::optional<std::string> languageHint;
        friend bool operator==(const IntentType&, const IntentType&) = default;

        static IntentType paragraph(std::int64_t identity) { return {Kind::paragraph, identity, 0, {}}; }
        static IntentType header(std::int64_t level, std::int64_t identity) { return {Kind::header, identity, level, {}}; }
        static IntentType orderedList(std::int64_t identity) { return {Kind::orderedList, identity, 0, {}}; }
        static IntentType unorderedList(std::int64_t identity) { return {Kind::unorderedList, identity, 0, {}}; }
        static IntentType listItem(std::int64_t ordinal, std::int64_t identity) { return {Kind::listItem, identity, ordinal, {}}; }
        static IntentType codeBlock(std::optional<std::string> hint, std::int64_t identity) {
            return {Kind::codeBlock, identity, 0, std::move(hint)};
        }
        static IntentType blockQuote(std::int64_t identity) { return {Kind::blockQuote, identity, 0, {}}; }
    };

    PresentationIntent() = default;
    explicit PresentationIntent(std::vector<IntentType> types) : components(std::move(types)) {}

    std::vector<IntentType> components;
    friend bool operator==(const PresentationIntent&, const PresentationIntent&) = default;
};

using AttributeValue = std::variant<bool, std::int64_t, double, std::string, Color, RichTextFont,
                                    std::shared_ptr<NSTextAttachment>, PresentationIntent>;
using Attributes = std::map<std::string, AttributeValue, std::less<>>;

std::size_t hashValue(const AttributeValue& value) noexcept;
std::size_t hashValue(const Attributes& attributes) noexcept;

// A set of attributes for the value-type rich text, filled by the caller.
class AttributeContainer {
public:
    enum class MergePolicy { keepNew, keepCurrent };

    AttributeContainer() = default;
    explicit AttributeContainer(Attributes values) : values_(std::move(values)) {}

    AttributeContainer& set(std::string_view name, AttributeValue value) {
        values_.insert_or_assign(std::string(name), std::move(value));
        return *this;
    }
    void remove(std::string_view name) {
        if (auto it = values_.find(name); it != values_.end()) values_.erase(it);
    }
    const AttributeValue* value(std::string_view name) const {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }
    void merge(const AttributeContainer& other, MergePolicy policy = MergePolicy::keepNew);

    bool empty() const noexcept { return values_.empty(); }
    const Attributes& values() const noexcept { return values_; }
    friend bool operator==(const AttributeContainer&, const AttributeContainer&) = default;

private:
    Attributes values_;
};

}  // namespace nvk
