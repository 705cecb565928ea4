#include "nvk/ui/LineLimit.h"

#include <pango/pango.h>

#include <algorithm>

#include "nvk/ui/TextLayout.h"

namespace nvk::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool drawsSomething(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return !g_ascii_isspace(c); });
}

}  // namespace

LineLimitCut cutToLines(std::string_view text, PangoLayout* unlimited, int limit, TruncationMode mode, bool hasWidth) {
    LineLimitCut cut;
    limit = std::clamp(limit, 1, std::max(1, pango_layout_get_line_count(unlimited)));
    const PangoLayoutLine* last = pango_layout_get_line_readonly(unlimited, limit - 1);
    const auto lastStart = static_cast<std::size_t>(last->start_index);
    // Whether a line ends its paragraph (a separator before the next line).
    auto endsParagraph = [&](int i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(unlimited, i);
        return i + 1 >= pango_layout_get_line_count(unlimited) ||
               line->start_index + line->length != pango_layout_get_line_readonly(unlimited, i + 1)->start_index;
    };
    bool onlyFirstParagraph = true;
    for (int i = 0; i + 1 < limit; ++i) onlyFirstParagraph = onlyFirstParagraph && !endsParagraph(i);
    if (onlyFirstParagraph) {
        // The kept lines all lie in the first paragraph, which Pango's own
        // limit cuts as it is (its lines unchanged, right to left too):
        // what follows the paragraph is left out.
        int end = limit - 1;
        while (!endsParagraph(end)) ++end;
        const PangoLayoutLine* line = pango_layout_get_line_readonly(unlimited, end);
        const auto paragraphEnd = static_cast<std::size_t>(line->start_index + line->length);
        if (mode == TruncationMode::tail || !hasWidth || !drawsSomething(text.substr(paragraphEnd))) {
            cut.linesPerParagraph = limit;
            cut.keptEnd = paragraphEnd;
            cut.shown.assign(text.substr(0, paragraphEnd));
            if (drawsSomething(text.substr(paragraphEnd))) {
                cut.ellipsis = true;
                cut.shown += kEllipsis;
            }
            return cut;
        }
    }
    for (int i = 0; i + 1 < limit; ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(unlimited, i);
        const auto start = static_cast<std::size_t>(line->start_index);
        const auto next = static_cast<std::size_t>(pango_layout_get_line_readonly(unlimited, i + 1)->start_index);
        cut.shown.append(text.substr(start, next - start));
        // A wrap (no paragraph separator between the lines) becomes a break.
        if (start + static_cast<std::size_t>(line->length) == next) {
            cut.shown += '\n';
            cut.breaks.push_back(next);
        }
    }
    if (mode != TruncationMode::tail && hasWidth) {
        // The separators keep their byte lengths, so offsets past them hold.
        std::string rest(text.substr(lastStart));
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\n' || rest[i] == '\r') rest[i] = ' ';
            if (rest.compare(i, 3, "\u2029") == 0) rest.replace(i, 3, "\u2028");
        }
        cut.shown += rest;
        cut.keptEnd = text.size();
        return cut;
    }
    cut.keptEnd = lastStart + static_cast<std::size_t>(last->length);
    cut.shown.append(text.substr(lastStart, cut.keptEnd - lastStart));
    // Line breaks and spaces alone after the cut hide nothing.
    if (drawsSomething(text.substr(cut.keptEnd))) {
        cut.ellipsis = true;
        cut.shown += kEllipsis;
    }
    return cut;
}

std::size_t LineLimitCut::shownStart(std::size_t offset) const {
    if (offset >= keptEnd) return shown.size();
    // A break put at an offset comes before the character there.
    return offset + static_cast<std::size_t>(std::upper_bound(breaks.begin(), breaks.end(), offset) - breaks.begin());
}

std::size_t LineLimitCut::shownEnd(std::size_t offset) const {
    if (offset > keptEnd) return shown.size();
    return offset + static_cast<std::size_t>(std::lower_bound(breaks.begin(), breaks.end(), offset) - breaks.begin());
}

std::size_t LineLimitCut::textOffset(std::size_t shownOffset) const {
    const std::size_t kept = shown.size() - (ellipsis ? kEllipsis.size() : 0);
    if (shownOffset >= kept) return keptEnd;
    // Break i sits in `shown` at its text offset plus the i breaks before it.
    std::size_t added = 0;
    while (added < breaks.size() && breaks[added] + added < shownOffset) ++added;
    return shownOffset - added;
}

}  // namespace nvk::ui
