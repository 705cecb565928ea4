/*
 * Geometry for an arrowhead pointer and the thought bubble beside it, as plain functions that keep
 * no state. One group maps a target point to the canvas and builds the arrowhead's two outlines;
 * the other picks the bubble's place within the clip and its size at a given moment of a
 * line-by-line reveal. Placement and background are separate steps: the caller finds the point
 * first, then passes it on with any text offset added.
 */
#include "nvk/AgentArrowhead.h"

#include <algorithm>
#include <cmath>

namespace nvk {

std::optional<ui::Point> agentArrowheadPlacement(ui::Point target, ui::Size nativeSize, ui::Size canvas) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes. A
    // 1000 by 500 source on a 500 by 250 canvas maps (200, 100) to (100, 50).
    if (!(nativeSize.width > 0) || !(nativeSize.height > 0)) return std::nullopt;
    return ui::Point{canvas.width / nativeSize.width * target.x, canvas.height / nativeSize.height * target.y};
}

ui::Affine agentArrowheadTransform(bool centered, ui::Rect rect) {
    const double side = rect.width() < rect.height() ? rect.width() : rect.height();
    const double s = side / kAgentArrowheadDesignSide;
    if (!centered) return ui::Affine::scale(s, s);
    // This half is already in scaled units, equal to side / 2. For a 40 by 20 rect at the origin
    // the side is 20, so the translation is (10, 0).
    const double half = kAgentArrowheadDesignSide * s / 2;
    return ui::Affine::translation(rect.midX() - half, rect.midY() - half).concat(ui::Affine::scale(s, s));
}

namespace {

// Points are given as (edge, offset) pairs: the rect's min or max plus an offset.
struct Edges {
    ui::Rect r;
    ui::Point mm(double x, double y) const { return {r.minX() + x, r.minY() + y}; }  // min x, min y
    ui::Point mM(double x, double y) const { return {r.minX() + x, r.maxY() + y}; }  // min x, max y
    ui::Point Mm(double x, double y) const { return {r.maxX() + x, r.minY() + y}; }  // max x, min y
    ui::Point MM(double x, double y) const { return {r.maxX() + x, r.maxY() + y}; }  // max x, max y
};

}  // namespace

// Offsets are fixed distances from the rect's corners, so a larger rect lengthens the spans
// between corners and does not scale the rounding. The last curve ends on the starting point,
// which closes the outline.
ui::Path agentArrowheadOuter(ui::Rect rect) {
    const Edges e{rect};
    ui::Path p;
    p.moveTo(e.mM(14.02, 0));
    p.curveTo(e.mM(11.73, 0), e.mM(9.77, -1.38), e.mM(8.99, -3.55));
    p.lineTo(e.mm(0.32, 7.16));
    p.curveTo(e.mm(-0.38, 5.19), e.mm(0.10, 3.05), e.mm(1.57, 1.57));
    p.curveTo(e.mm(3.05, 0.10), e.mm(5.19, -0.39), e.mm(7.16, 0.32));
    p.lineTo(e.Mm(-3.55, 8.99));
    p.curveTo(e.Mm(-1.32, 9.79), e.Mm(0.07, 11.84), e.Mm(0, 14.21));
    p.curveTo(e.Mm(-0.08, 16.58), e.MM(-1.60, -16.47), e.MM(-3.88, -15.82));
    p.lineTo(e.MM(-13.17, -13.17));
    p.lineTo(e.MM(-15.82, -3.88));
    p.curveTo(e.MM(-16.47, -1.60), e.mM(16.58, -0.08), e.mM(14.21, 0));
    p.curveTo(e.mM(14.14, 0), e.mM(14.08, 0), e.mM(14.02, 0));
    return p;
}

// Lies inside the outer outline and runs the opposite way round. It also ends where it began.
ui::Path agentArrowheadInner(ui::Rect rect) {
    const Edges e{rect};
    ui::Path p;
    p.moveTo(e.mm(5.33, 2.67));
    p.curveTo(e.mm(4.64, 2.67), e.mm(3.98, 2.95), e.mm(3.47, 3.47));
    p.curveTo(e.mm(2.72, 4.22), e.mm(2.48, 5.26), e.mm(2.84, 6.26));
    p.lineTo(e.mM(11.51, -4.45));
    p.curveTo(e.mM(12.00, -3.10), e.mM(13.16, -2.65), e.mM(14.12, -2.68));
    p.curveTo(e.mM(15.06, -2.71), e.mM(16.21, -3.23), e.mM(16.61, -4.62));
    p.lineTo(e.MM(-15.74, -13.90));
    p.curveTo(e.MM(-15.49, -14.80), e.MM(-14.80, -15.49), e.MM(-13.90, -15.74));
    p.lineTo(e.Mm(-4.62, 16.61));
    p.curveTo(e.Mm(-3.23, 16.21), e.Mm(-2.71, 15.06), e.Mm(-2.68, 14.12));
    p.curveTo(e.Mm(-2.65, 13.18), e.Mm(-3.10, 12.00), e.Mm(-4.45, 11.51));
    p.lineTo(e.mm(6.26, 2.84));
    p.curveTo(e.mm(5.95, 2.73), e.mm(5.64, 2.67), e.mm(5.33, 2.67));
    return p;
}

namespace {

bool intersects(const ui::Rect& a, const ui::Rect& b) {
    // Strict comparisons: boxes that only touch do not intersect, so a bubble set flush against
    // the arrowhead counts as clear of it.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

double clampedAxis(double clipMin, double clipMax, double clipLength, double preferred, double length, double inset) {
    if (clipLength < length) return clipMin + inset;
    // The far limit is applied last and wins. With a clip of 0 to 100, length 30 and inset 10, a
    // preferred 90 becomes 70 and a preferred 5 becomes 10. The inset is not taken off the far
    // side here.
    return std::min(std::max(preferred, clipMin + inset), clipMax - length);
}

}  // namespace

ui::Point thoughtBubblePlacement(ui::Rect clip, ui::Point origin, ui::Size bubble, ui::Rect a, double inset) {
    double x = clampedAxis(clip.minX(), clip.maxX(), clip.width(), origin.x, bubble.width, inset);
    double y = clampedAxis(clip.minY(), clip.maxY(), clip.height(), origin.y, bubble.height, inset);
    // Only y moves to avoid the arrowhead: above is tried first, then below. If neither fits
    // within the inset, the overlapping place is kept.
    if (intersects(ui::Rect(x, y, bubble.width, bubble.height), a)) {
        if (a.minY() - bubble.height >= clip.minY() + inset) {
            y = a.minY() - bubble.height;
        } else if (a.maxY() + bubble.height <= clip.maxY() - inset) {
            y = a.maxY();
        }
    }
    return {x, y};
}

ui::Rect thoughtBubbleBackground(ui::Point at, ui::Size textSize, const double* lineHeights, int n, double d,
                                 double t, double pad) {
    // r is the number of lines reached, k rounds it up to include the line in progress, and f is
    // the progress within that line. d must be above 0. Once t passes the end, r stops at n, so k
    // equals n and f is not used.
    const double r = std::min(t / d, static_cast<double>(n));
    const int k = static_cast<int>(std::ceil(r));
    const double f = (t - d * std::floor(r)) / d;
    double sum = 0;
    for (int i = 0; i < k && i < n; ++i) sum += lineHeights[i];
    // In the last quarter of a line's time the box starts to open for the next. With d = 1, t =
    // 1.9 and three lines of 20, k = 2 and f = 0.9, so the sum is 40 + 0.6 * 20 = 52.
    if (k != n && f > 0.75 && k < n) sum += (f - 0.75) * 4 * lineHeights[k];
    const double width = std::min(r, 1.0) * textSize.width;
    const double height = std::min(pad + textSize.height, sum + pad);
    return ui::Rect(at.x - pad, at.y - pad, width + 2 * pad, height + 2 * pad);
}

}  // namespace nvk
