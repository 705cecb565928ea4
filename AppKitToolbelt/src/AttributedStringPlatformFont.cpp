/*
 * Reads and writes one font for a whole attributed string, converting between the rich text font
 * stored in its attributes and NSFont. Reading gives a font only when the runs agree on it;
 * writing either merges the font in or strips it from the runs that have one.
 */
#include "nvk/AttributedStringPlatformFont.h"

#include "nvk/NSTextContainer.h"
#include "nvk/RichTextAttributes.h"

#include <vector>

namespace nvk {

namespace {

const RichTextFont* fontOf(const AttributeContainer& attributes) {
    const AttributeValue* value = attributes.value(kFontAttributeName);
    return value ? std::get_if<RichTextFont>(value) : nullptr;
}

}  // namespace

std::optional<NSFont> platformFont(const AttributedString& text) {
    const auto runs = text.runs();
    if (runs.empty()) return std::nullopt;
    const RichTextFont* first = fontOf(runs.front().attributes);
    if (!first) return std::nullopt;
    for (const auto& run : runs) {
        const RichTextFont* font = fontOf(run.attributes);
        // One run with no font or another font makes the answer empty: runs with fonts A, A, B
        // give no font, not A.
        if (!font || !(*font == *first)) return std::nullopt;
    }
    return appKitFont(*first, NSFont::systemFont(13));
}

void setPlatformFont(AttributedString& text, const std::optional<NSFont>& font) {
    if (font) {
        AttributeContainer container;
        container.set(kFontAttributeName, richTextFont(*font));
        text.mergeAttributes(container);
        return;
    }
    // Collected first: rewriting a run's attributes may merge runs.
    std::vector<std::pair<AttributedString::Range, AttributeContainer>> withoutFont;
    for (const auto& run : text.runs()) {
        if (!fontOf(run.attributes)) continue;
        AttributeContainer rest = run.attributes;
        rest.remove(kFontAttributeName);
        withoutFont.emplace_back(run.range, std::move(rest));
    }
    // The ranges still hold, since only attributes change and no characters move.
    for (const auto& [range, rest] : withoutFont) text.setAttributes(rest, range);
}

}  // namespace nvk
