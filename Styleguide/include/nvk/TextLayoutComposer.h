#pragma once
// Text laid out into lines and glyphs, for drawing it glyph by glyph (the
// thought bubble reveals its text this way). Rects are in the layout's own
// coordinates (top-left of the text container at the origin), in points.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nvk/ui/Font.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/TextLayout.h"

namespace nvk {

struct TextLayoutComposer {
    struct Glyph {
        std::uint32_t glyph = 0;  // the glyph id in its font
        ui::Rect rect;            // its advance across the line's height
        std::string character;    // the grapheme cluster it renders (UTF-8)
        int order = 0;            // its index in the layout
    };
    struct Line {
        ui::Rect rect;
        int rangeStart = 0;  // glyph indices [rangeStart, rangeEnd)
        int rangeEnd = 0;
        std::vector<Glyph> glyphs;
    };

    // `width`: the container's width (0 or less: unbounded). `spans` set
    // attributes over byte ranges, as rich text does.
    TextLayoutComposer(std::string_view text, const ui::Font& font, double width,
                       const std::vector<ui::TextSpan>& spans = {});

    std::vector<Line> lines;
    ui::Rect rect;  // the used rect: widest line by the lines' height
    std::shared_ptr<const ui::TextLayout> layout;  // none for the empty text
};

}  // namespace nvk
