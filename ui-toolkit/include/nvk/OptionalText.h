#pragma once
// Text that shows nothing at all (no view, no space) when it has nothing
// to say: built from an optional string, rich text or styled text, it is
// the empty view when the source is absent, an empty string or an empty
// rich text. Styled text is shown as given, even when empty. Text changes
// are collected with `configure` and applied in order to the final text.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nvk/AttributableText.h"
#include "nvk/AttributedString.h"
#include "nvk/ui/RichText.h"

namespace nvk {

class OptionalText {
public:
    using Configuration = std::function<ui::RichText(ui::RichText)>;

    // The string verbatim (never a localization key).
    explicit OptionalText(std::optional<std::string> string);
    static OptionalText initAttributedString(std::optional<AttributedString> string);
    static OptionalText initAttributable(std::optional<AttributableText> text);
    static OptionalText initText(std::optional<ui::RichText> text);

    // A copy with `f` added last; without content the copy drops it.
    OptionalText configure(Configuration f) const;
    std::size_t configurationCount() const { return configurations_.size(); }

    // The text to show, or none.
    std::optional<ui::RichText> text() const;
    ui::View body() const;

private:
    struct StringContent {
        std::string value;
    };
    struct AttributedContent {
        AttributedString value;
    };
    struct TextContent {
        ui::RichText value;
    };
    using Content = std::variant<StringContent, AttributedContent, TextContent>;
    OptionalText() = default;

    std::optional<Content> content_;
    std::vector<Configuration> configurations_;
};

}  // namespace nvk
