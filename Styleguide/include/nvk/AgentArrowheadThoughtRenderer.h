#pragma once
// The thought bubble beside the agent pointer: a white rounded bubble whose
// text is revealed line by line over time, glyph by glyph within a line (a
// glyph shows once the reveal front is 20 points past its left edge), with
// the bubble growing to the revealed lines. `draw` shows it fully revealed.
//
// The elapsed time must be finite and non-negative and the line duration
// positive; other values draw the fully revealed state.

#include <optional>
#include <string>

#include "nvk/TextLayoutComposer.h"
#include "nvk/ui/Canvas.h"

namespace nvk {

struct AgentArrowheadThoughtAccessoryRenderer {
    ui::Point origin{};  // preferred top-left of the text
    std::string text;
    double lineAnimationDuration = 1;
    double accessoryPadding = 5;
    double accessoryCornerRadius = 10;
    std::optional<double> accessoryShadowRadius = 5;
    double accessorySafeAreaInset = 15;
    ui::Font font = ui::Font::system(9);
    TextLayoutComposer layoutComposer;
    ui::Rect arrowheadRect{};  // the area the bubble avoids

    // Placed clear of the clip's edges and of the cursor, all lines shown.
    void draw(ui::GraphicsContext& g) const;
    // At (x, y), `t` seconds into the reveal: the bubble (with its shadow),
    // and the glyphs revealed by then. Answers the bubble's rect.
    ui::Rect drawBackground(ui::GraphicsContext& g, double x, double y, double t) const;
    void drawBackgroundShadow(ui::GraphicsContext& g, ui::Rect bubble) const;
    void drawText(ui::GraphicsContext& g, double x, double y, double t) const;
    // The glyphs `drawText` shows at `t`: the revealed part of the current
    // line first, then every earlier line.
    std::vector<const TextLayoutComposer::Glyph*> revealedGlyphs(double t) const;
};

}  // namespace nvk
