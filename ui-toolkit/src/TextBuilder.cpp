/*
 * Joins rich text runs, with or without a separator, and flattens the component lists of a text
 * builder. The separator functions share one core that reports empty input as nullopt, which
 * textWithSeparator turns into empty text.
 */
#include "nvk/TextBuilder.h"

namespace nvk {

ui::RichText joined(const std::vector<ui::RichText>& texts) {
    ui::RichText out;
    for (const auto& t : texts) out += t;
    return out;
}

ui::RichText appending(const ui::RichText& text, const std::vector<ui::RichText>& texts) { return text + joined(texts); }

void append(ui::RichText& text, const std::vector<ui::RichText>& texts) { text = appending(text, texts); }

std::optional<ui::RichText> joinedWithSeparator(const ui::RichText& separator, const std::vector<ui::RichText>& texts) {
    if (texts.empty()) return std::nullopt;
    ui::RichText result = texts.front();
    // The separator goes in front of each later item, so texts a, b, c give a-b-c with none at
    // either end.
    for (std::size_t i = 1; i < texts.size(); ++i) result = joined({result, separator, texts[i]});
    return result;
}

ui::RichText textWithSeparator(const ui::RichText& separator, const std::vector<ui::RichText>& texts) {
    return joinedWithSeparator(separator, texts).value_or(ui::RichText());
}

// Keeps the order of the blocks; empty ones add nothing.
TextBuilder::Collection::Component TextBuilder::Collection::buildBlock(const std::vector<Component>& components) {
    Component out;
    for (const auto& c : components) out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace nvk
