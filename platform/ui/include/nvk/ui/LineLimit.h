#pragma once
// A line limit over a whole text. Pango's negative layout height limits
// each paragraph, so a text of several paragraphs would show more lines
// than asked: the text is cut here instead, into the lines that show, each
// a paragraph of its own, the last carrying what its truncation needs.
// Pure functions of their arguments; callable from any thread that owns
// the layout it passes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct _PangoLayout;

namespace nvk::ui {

enum class TruncationMode;

struct LineLimitCut {
    // The text to lay out with a height of -linesPerParagraph and the
    // truncation's ellipsis: one line to a paragraph, or, where the kept
    // lines all lie in the first paragraph, that paragraph alone.
    std::string shown;
    int linesPerParagraph = 1;
    // Offsets in the text where a line break was put at a wrap, ascending.
    std::vector<std::size_t> breaks;
    // Where the kept text ends in the text; an ellipsis follows it when
    // text that draws something was left out.
    std::size_t keptEnd = 0;
    bool ellipsis = false;

    // A text offset in `shown`: where a run starting or ending there goes.
    // A run reaching past the kept text covers the ellipsis too.
    std::size_t shownStart(std::size_t offset) const;
    std::size_t shownEnd(std::size_t offset) const;
    // An offset in `shown` back in the text (the ellipsis: the kept end).
    std::size_t textOffset(std::size_t shownOffset) const;
};

// `unlimited`: `text` laid out at its width with no height and no ellipsis,
// holding more than `limit` lines. Tail truncation keeps the last line's own
// text and adds an ellipsis when anything visible follows; head and middle
// truncation (with a width) join the rest into the last line for Pango to
// shorten there.
LineLimitCut cutToLines(std::string_view text, _PangoLayout* unlimited, int limit, TruncationMode mode, bool hasWidth);

}  // namespace nvk::ui
