/*
 * Draws a thought bubble next to the arrowhead: a blurred shadow, a white rounded box and black
 * text revealed line by line. draw() finds one point for the bubble and gives it, with the same
 * time, to the background and text steps, so the two stay aligned. The time it passes is the end
 * of the reveal, which shows the full text; the separate steps accept earlier times. Line and
 * glyph boxes come from the layout composer, which must be filled beforehand.
 */
#include "nvk/AgentArrowheadThoughtRenderer.h"

#include <cmath>

#include "nvk/AgentArrowhead.h"

namespace nvk {

namespace {

// A time the reveal can use; anything else shows every line.
double revealTime(double t, double d, int n) {
    // The fallback is at least n lines' worth of time, and callers cap the line count at n. With d
    // = 0.5, n = 4 and t = -1 it gives 4, and 4 / 0.5 = 8 is capped to 4.
    if (!(d > 0) || !std::isfinite(t) || t < 0) return std::max(d, 1.0) * n;
    return t;
}

}  // namespace

// Returns pointers into the composer's lines, valid only while those lines are unchanged. Glyphs
// of the line in progress come before those of finished lines, so the result is not in reading
// order.
std::vector<const TextLayoutComposer::Glyph*> AgentArrowheadThoughtAccessoryRenderer::revealedGlyphs(double t) const {
    const auto& lines = layoutComposer.lines;
    const int n = static_cast<int>(lines.size());
    const double d = lineAnimationDuration > 0 ? lineAnimationDuration : 1;
    t = revealTime(t, lineAnimationDuration, n);
    const int k = static_cast<int>(std::min(std::floor(t / d), static_cast<double>(n)));
    std::vector<const TextLayoutComposer::Glyph*> out;
    if (k < n) {
        // The front sweeps the full text width during each line's time. With d = 2, t = 3 and
        // width 200, k is 1 and the front is at 100, so glyphs starting left of 80 show. Those
        // near the right end may appear only once the line counts as finished.
        const double front = (t - d * k) / d * layoutComposer.rect.width();
        for (const auto& glyph : lines[k].glyphs)
            if (glyph.rect.minX() + 20 < front) out.push_back(&glyph);
    }
    for (int i = 0; i < k; ++i)
        for (const auto& glyph : lines[i].glyphs) out.push_back(&glyph);
    return out;
}

void AgentArrowheadThoughtAccessoryRenderer::drawBackgroundShadow(ui::GraphicsContext& g, ui::Rect bubble) const {
    if (!accessoryShadowRadius) return;
    const double s = *accessoryShadowRadius;
    // The layer confines the blur and the shift of 4 to the shadow; without it they would also
    // affect the box and text drawn next.
    g.drawLayer([&](ui::GraphicsContext& shadow) {
        shadow.addBlur(s);
        shadow.translateBy(0, 4);
        ui::Path p;
        p.addRoundedRect(ui::Rect(bubble.minX() - s / 2, bubble.minY() - s / 2, bubble.width() + s, bubble.height() + s - 1),
                         accessoryCornerRadius);
        shadow.fill(p, ui::Color::grayscale(0, 0.1));
    });
}

ui::Rect AgentArrowheadThoughtAccessoryRenderer::drawBackground(ui::GraphicsContext& g, double x, double y, double t) const {
    const auto& lines = layoutComposer.lines;
    const int n = static_cast<int>(lines.size());
    std::vector<double> heights;
    for (const auto& line : lines) heights.push_back(line.rect.height());
    // Replaces an unusable duration by 1, in step with revealTime, so the division by d inside
    // thoughtBubbleBackground is defined.
    const double d = lineAnimationDuration > 0 ? lineAnimationDuration : 1;
    const ui::Rect bubble = thoughtBubbleBackground({x + layoutComposer.rect.minX(), y + layoutComposer.rect.minY()},
                                                    layoutComposer.rect.size, heights.data(), n, d,
                                                    revealTime(t, lineAnimationDuration, n), accessoryPadding);
    // The shadow goes first so that the white box covers its middle.
    drawBackgroundShadow(g, bubble);
    ui::Path p;
    p.addRoundedRect(bubble, accessoryCornerRadius);
    g.fill(p, ui::Color::white);
    return bubble;
}

void AgentArrowheadThoughtAccessoryRenderer::drawText(ui::GraphicsContext& g, double x, double y, double t) const {
    if (!layoutComposer.layout) return;
    const auto glyphs = revealedGlyphs(t);
    if (glyphs.empty()) return;
    // The layout drawn through the union of the revealed glyphs' boxes:
    // the same pixels as drawing those glyphs alone at their places.
    const ui::Point at{x + layoutComposer.rect.minX(), y + layoutComposer.rect.minY()};
    ui::Path shown;
    for (const auto* glyph : glyphs) shown.addRect(ui::Rect(at.x + glyph->rect.minX(), at.y + glyph->rect.minY(),
                                                             glyph->rect.width(), glyph->rect.height()));
    g.drawLayer([&](ui::GraphicsContext& layer) {
        // The whole layout is drawn, so the clip alone hides the unrevealed glyphs. It lives in
        // this layer and ends with it.
        layer.clip(shown);
        layer.draw(layoutComposer.layout, at, ui::Color::black);
    });
}

void AgentArrowheadThoughtAccessoryRenderer::draw(ui::GraphicsContext& g) const {
    g.opacity = 1;
    const double n = static_cast<double>(layoutComposer.lines.size());
    const double d = lineAnimationDuration > 0 ? lineAnimationDuration : 1;
    const double t = d * n;
    const double r = std::min(t / d, n);
    const ui::Size textSize = layoutComposer.rect.size;
    // The inset is counted in the size because the placement does not subtract it at the far
    // edges. With no lines r is 0 and the width shrinks to inset plus padding.
    const ui::Size box{accessorySafeAreaInset + accessoryPadding + textSize.width * std::min(r, 1.0),
                       accessorySafeAreaInset + accessoryPadding + textSize.height};
    const ui::Point at = thoughtBubblePlacement(g.clipBoundingRect(), origin, box, arrowheadRect, accessorySafeAreaInset);
    drawBackground(g, at.x, at.y, t);
    drawText(g, at.x, at.y, t);
    g.opacity = 1;
}

}  // namespace nvk
