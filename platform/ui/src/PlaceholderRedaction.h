#pragma once
// Placeholder redaction's drawing, shared by plain and rich texts and
// images: a rounded bar in the view's foreground colour over each line box
// (texts) or over the frame (images), in place of the content.

#include <algorithm>

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/Redaction.h"
#include "nvk/ui/TextLayout.h"

namespace nvk::ui::detail {

inline bool redactsAsPlaceholder(const Node& node) {
    return node.env.get<RedactionReasonsKey>().contains(RedactionReasons::placeholder());
}

inline void addPlaceholderBar(DisplayList& list, const Rect& r, RGBA color) {
    if (!(r.width() > 0) || !(r.height() > 0)) return;
    Path bar;
    bar.addRoundedRect(r, std::min(r.height() / 4, 4.0), RoundedCornerStyle::continuous);
    list.add(draw::FillPath{std::move(bar), color, FillRule::nonZero, true});
}

// Trailing white space and blank lines have empty boxes and draw nothing.
inline void addPlaceholderLines(DisplayList& list, const TextLayout& layout, Point origin, RGBA color) {
    for (const Rect& box : layout.lineBoxes())
        addPlaceholderBar(list, Rect(origin.x + box.minX(), origin.y + box.minY(), box.width(), box.height()), color);
}

}  // namespace nvk::ui::detail
