#pragma once
// Text-entry helpers: a limit on a bound string's length in user-perceived
// characters (extended grapheme clusters, by ICU), and a placeholder shown
// behind an editor.

#include <cstdint>
#include <string>
#include <string_view>

#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// Characters as the user sees them: a letter with combining marks, or an
// emoji with its modifiers and joiners, counts as one.
std::size_t characterCount(std::string_view text);
// The first `n` such characters.
std::string characterPrefix(std::string_view text, std::size_t n);

// When the bound string changes (not for its first value) to more than
// `maxLength` characters, the binding is set to its first `maxLength`. A
// negative limit acts as 0.
ui::View withMaxLength(ui::View content, std::int64_t maxLength, ui::Binding<std::string> value);
inline auto maxLength(std::int64_t maxLength, ui::Binding<std::string> value) {
    return ui::decorator([=](ui::View c) { return withMaxLength(std::move(c), maxLength, value); });
}

// The placeholder (verbatim, placeholder colour) behind the content at the
// top-leading corner, shown while `isVisible`; hidden, it keeps its space.
// The content fills the stack.
ui::View withPlaceholderText(ui::View content, std::string placeholder, bool isVisible);
inline auto placeholderText(std::string placeholder, bool isVisible) {
    return ui::decorator([=](ui::View c) { return withPlaceholderText(std::move(c), placeholder, isVisible); });
}

}  // namespace nvk
