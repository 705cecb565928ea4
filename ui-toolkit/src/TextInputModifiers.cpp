/*
 * Limits the length of a bound string and lays a placeholder behind an input view. Lengths are
 * counted in the characters of AttributedString, not in bytes, so the cut is made at an index that
 * class supplies.
 */
#include "nvk/TextInputModifiers.h"

#include <algorithm>
#include <limits>

#include "nvk/AttributedString.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

using ui::View;
using ui::Text;
using ui::ZStack;
using ui::Binding;
using ui::Alignment;
using ui::FlexibleFrame;
using ui::foregroundStyle;
using ui::frame;
using ui::opacity;
using ui::onChange;

std::size_t characterCount(std::string_view text) { return AttributedString(text).characterCount(); }

std::string characterPrefix(std::string_view text, std::size_t n) {
    AttributedString s(text);
    // The count is clamped before the cast, since a larger value would turn negative as a signed
    // distance.
    auto end = s.index(s.startIndex(), static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, std::numeric_limits<std::ptrdiff_t>::max())));
    // No such index means the text has fewer than n characters, so it is returned whole.
    if (!end) return std::string(text);
    return std::string(text.substr(0, end->offset));
}

View withMaxLength(View content, std::int64_t maxLength, Binding<std::string> value) {
    // A negative maximum acts as 0, which empties the value on its next change.
    std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(0, maxLength));
    return content | onChange<std::string>(value.get(), [value, limit](const std::string&, const std::string& now) {
               // Runs on changes only and writes only when the text is too long, so the write of
               // the shortened text does not lead to another.
               if (characterCount(now) > limit) value.set(characterPrefix(now, limit));
           });
}

View withPlaceholderText(View content, std::string placeholder, bool isVisible) {
    // The placeholder is made transparent rather than removed, so the stack keeps the same two
    // children and the input view its place. Being first, it is drawn behind the content.
    return ZStack(Alignment::topLeading,
                  {Text(std::move(placeholder)) | foregroundStyle(ui::Color::secondary.opacity(0.6)) | opacity(isVisible ? 1 : 0),
                   std::move(content) | frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                                            .maxHeight = std::numeric_limits<double>::infinity(),
                                                            .alignment = Alignment::top})});
}

}  // namespace nvk
