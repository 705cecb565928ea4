/*
 * Holds text that may be absent, as a plain string, an attributed string or ready rich text, with
 * a list of changes to apply later. The factories leave content_ unset for a missing value, and
 * text() resolves the content and runs the changes over it. body() draws the result, or an empty
 * view when there is none.
 */
#include "nvk/OptionalText.h"

namespace nvk {

OptionalText::OptionalText(std::optional<std::string> string) {
    if (string) content_ = StringContent{std::move(*string)};
}

OptionalText OptionalText::initAttributedString(std::optional<AttributedString> string) {
    OptionalText t;
    if (string) t.content_ = AttributedContent{std::move(*string)};
    return t;
}

OptionalText OptionalText::initAttributable(std::optional<AttributableText> text) {
    OptionalText t;
    if (!text) return t;
    if (text->isText()) {
        t.content_ = StringContent{std::get<AttributableText::Text>(text->storage()).string};
    } else {
        t.content_ = AttributedContent{std::get<AttributableText::AttributedText>(text->storage()).attributedString};
    }
    return t;
}

OptionalText OptionalText::initText(std::optional<ui::RichText> text) {
    OptionalText t;
    if (text) t.content_ = TextContent{std::move(*text)};
    return t;
}

// Returns a changed copy and leaves this object as it was. Without content the change is dropped,
// as text() would have nothing to pass it.
OptionalText OptionalText::configure(Configuration f) const {
    OptionalText copy = *this;
    if (copy.content_) copy.configurations_.push_back(std::move(f));
    return copy;
}

std::optional<ui::RichText> OptionalText::text() const {
    if (!content_) return std::nullopt;
    ui::RichText base;
    if (auto* s = std::get_if<StringContent>(&*content_)) {
        // An empty string counts as no text, so body() yields an empty view. Rich text is passed
        // on without such a check.
        if (s->value.empty()) return std::nullopt;
        base = ui::RichText(s->value);
    } else if (auto* a = std::get_if<AttributedContent>(&*content_)) {
        if (a->value.startIndex() == a->value.endIndex()) return std::nullopt;
        base = ui::RichText(a->value);
    } else {
        base = std::get<TextContent>(*content_).value;
    }
    // Applied in the order they were added, each one receiving the previous result, so a later
    // change can override an earlier one.
    for (const auto& f : configurations_) base = f(std::move(base));
    return base;
}

ui::View OptionalText::body() const {
    auto t = text();
    return t ? ui::Text(std::move(*t)) : ui::View();
}

}  // namespace nvk
