#include "nvk/HighlightAttribute.h"

namespace nvk {

std::optional<std::string> highlightID(const AttributeContainer& attributes) {
    const AttributeValue* v = attributes.value(kHighlightIDAttributeName);
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
}

void setHighlightID(AttributeContainer& attributes, std::string id) { attributes.set(kHighlightIDAttributeName, std::move(id)); }

NSAttributedString nsAttributedStringFromAttributedString(const AttributedString& text) {
    NSMutableAttributedString out;
    const std::string& all = text.string();
    for (const auto& run : text.runs()) {
        std::string_view piece(all.data() + run.range.lowerBound.offset,
                               run.range.upperBound.offset - run.range.lowerBound.offset);
        out.append(NSAttributedString(piece, run.attributes.values()));
    }
    return out;
}

}  // namespace nvk
