/*
 * Geometry helpers for points, sizes and rectangles: measuring, aligning, clamping and snapping.
 * The two edge-snapping functions build a list of candidate positions with distances and leave the
 * decision to choose, which also handles corners. Unit points serve as the common currency for
 * relative positions, with (0, 0) at minimum x and y and (1, 1) at the maximum. The last function
 * applies the centring and clamping helpers to a window.
 */
#include "nvk/GeometryExtensions.h"

#include "nvk/NSWindow.h"

#include <cmath>

namespace nvk {

ui::UnitPoint unitPoint(RectCorner corner) {
    switch (corner) {
    case RectCorner::topLeft: return {0, 0};
    case RectCorner::topRight: return {1, 0};
    case RectCorner::bottomLeft: return {0, 1};
    case RectCorner::bottomRight: return {1, 1};
    }
    return {0, 0};
}

double length(Point p) { return std::sqrt(p.x * p.x + p.y * p.y); }
// Leaves out the square root, which is enough for comparing distances.
double squaredDistance(Point a, Point b) { return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y); }
double distance(Point a, Point b) { return std::sqrt(squaredDistance(a, b)); }
// Direction from a to b in radians, between -pi and pi.
double angle(Point a, Point b) { return std::atan2(b.y - a.y, b.x - a.x); }
Point offsetByInsets(Point p, const ui::EdgeInsets& i) { return {p.x + i.leading, p.y + i.top}; }
bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Rect rectWithCenter(Point c, Size s) { return {c.x - s.width / 2, c.y - s.height / 2, s.width, s.height}; }
double diagonal(const Rect& r) { return std::sqrt(r.width() * r.width() + r.height() * r.height()); }
Point minXMinYPoint(const Rect& r) { return {r.minX(), r.minY()}; }
Point maxXMinYPoint(const Rect& r) { return {r.maxX(), r.minY()}; }
Point maxXMaxYPoint(const Rect& r) { return {r.maxX(), r.maxY()}; }
Point minXMaxYPoint(const Rect& r) { return {r.minX(), r.maxY()}; }

Point pointAtCorner(const Rect& r, RectCorner corner) {
    switch (corner) {
    case RectCorner::topLeft: return minXMinYPoint(r);
    case RectCorner::topRight: return maxXMinYPoint(r);
    case RectCorner::bottomLeft: return minXMaxYPoint(r);
    case RectCorner::bottomRight: return maxXMaxYPoint(r);
    }
    return r.origin;
}

// Moves the rectangle by the leading and top insets without changing its size.
Rect offsetByInsets(const Rect& r, const ui::EdgeInsets& i) { return {r.minX() + i.leading, r.minY() + i.top, r.width(), r.height()}; }

ui::UnitPoint unitPointOfPoint(const Rect& r, Point p) {
    // A side without positive length has no relative position, so it yields 0 instead of a
    // division by zero.
    return {r.width() > 0 ? (p.x - r.minX()) / r.width() : 0, r.height() > 0 ? (p.y - r.minY()) / r.height() : 0};
}

Point pointAtUnitPoint(const Rect& r, ui::UnitPoint u) { return {r.minX() + u.x * r.width(), r.minY() + u.y * r.height()}; }

RectCorner nearestCorner(const Rect& r, Point p) {
    RectCorner best = RectCorner::topLeft;
    double bestDistance = INFINITY;
    for (RectCorner corner : kAllRectCorners) {
        double d = distance(pointAtCorner(r, corner), p);
        // The strict comparison keeps the earlier corner in kAllRectCorners on a tie, for instance
        // when p is the centre.
        if (d < bestDistance) best = corner, bestDistance = d;
    }
    return best;
}

Size rotatedBoundingSize(Size size, double theta) {
    const double w = size.width, h = size.height;
    double s = std::sin(theta), c = std::cos(theta);
    // These sums give the true bounds only when sine and cosine share a sign; otherwise the terms
    // partly cancel.
    Size a{std::abs(w * c + h * s), std::abs(w * s + h * c)};
    // A quarter turn more flips one sign and so covers the other case. For 4 by 2 at 135 degrees,
    // a is about 1.41 by 1.41 and b about 4.24 by 4.24; the larger area is the uncancelled one.
    double s2 = std::sin(theta + 1.5707963267948966), c2 = std::cos(theta + 1.5707963267948966);
    Size b{std::abs(w * s2 + h * c2), std::abs(w * c2 + h * s2)};
    return b.width * b.height < a.width * a.height ? a : b;
}

Rect rotatedBoundingRect(const Rect& r, double theta) { return rectWithCenter(r.center(), rotatedBoundingSize(r.size, theta)); }

Rect clamped(const Rect& r, const Rect& b) {
    // Shrinking comes first so that the moves below can succeed. In bounds from 0 to 100, a
    // rectangle at x 80 with width 40 then moves to 60.
    Rect out{r.origin, {std::min(r.width(), b.width()), std::min(r.height(), b.height())}};
    if (out.maxX() > b.maxX()) out.origin.x = b.maxX() - out.width();
    if (out.minX() < b.minX()) out.origin.x = b.minX();
    if (out.maxY() > b.maxY()) out.origin.y = b.maxY() - out.height();
    if (out.minY() < b.minY()) out.origin.y = b.minY();
    return out;
}

double distanceToPoint(const Rect& r, Point p) {
    // Zero while p lies within the horizontal span, so a point inside the rectangle has distance
    // 0. A point 3 past one side and 4 past another gives 5.
    double dx = p.x < r.minX() ? r.minX() - p.x : p.x > r.maxX() ? p.x - r.maxX() : 0;
    double dy = p.y < r.minY() ? r.minY() - p.y : p.y > r.maxY() ? p.y - r.maxY() : 0;
    return length({dx, dy});
}

bool isValid(const Rect& r) { return std::isfinite(r.origin.x) && std::isfinite(r.origin.y); }

namespace {
// One possible snap: the edge, how far away it is, and where the point or origin would land.
struct EdgeDistanceAndPosition {
    double distance;
    Point position;
    CGRectEdge edge;
};

bool isHorizontalEdge(CGRectEdge e) { return e == CGRectEdge::minX || e == CGRectEdge::maxX; }

std::optional<Point> choose(const std::vector<EdgeDistanceAndPosition>& candidates) {
    if (candidates.empty()) return std::nullopt;
    const EdgeDistanceAndPosition* best = &candidates.front();
    for (const auto& c : candidates) {
        // On equal distances the candidate listed first stays the best.
        if (c.distance < best->distance) best = &c;
    }
    std::vector<const EdgeDistanceAndPosition*> ties;
    for (const auto& c : candidates) {
        if (c.distance == best->distance) ties.push_back(&c);
    }
    // An exact tie between a vertical side and a horizontal one means a corner: x comes from the
    // first kind and y from the second. Other ties keep the first candidate.
    if (ties.size() == 2 && isHorizontalEdge(ties[0]->edge) != isHorizontalEdge(ties[1]->edge)) {
        const auto* h = isHorizontalEdge(ties[0]->edge) ? ties[0] : ties[1];
        const auto* v = isHorizontalEdge(ties[0]->edge) ? ties[1] : ties[0];
        return Point{h->position.x, v->position.y};
    }
    return best->position;
}
}  // namespace

std::optional<Point> snappedOrigin(const Rect& r, const std::vector<CGRectEdge>& edges, const Rect& c) {
    // Written as negated comparisons so that NaN sizes are rejected along with zero and negative
    // ones.
    if (!(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
    std::vector<EdgeDistanceAndPosition> candidates;
    // Keeps the axis that is not snapped inside the container. The upper limit is applied last, so
    // a height of 120 in a container from 0 to 100 gives y = -20.
    const double clampedY = std::min(c.maxY() - r.height(), std::max(r.minY(), c.minY()));
    const double clampedX = std::min(c.maxX() - r.width(), std::max(r.minX(), c.minX()));
    for (CGRectEdge edge : edges) {
        switch (edge) {
        case CGRectEdge::minX: candidates.push_back({std::abs(r.minX() - c.minX()), {c.minX(), clampedY}, edge}); break;
        case CGRectEdge::minY: candidates.push_back({std::abs(r.minY() - c.minY()), {clampedX, c.minY()}, edge}); break;
        case CGRectEdge::maxX:
            candidates.push_back({std::abs(r.maxX() - c.maxX()), {c.maxX() - r.width(), clampedY}, edge});
            break;
        case CGRectEdge::maxY:
            candidates.push_back({std::abs(r.maxY() - c.maxY()), {clampedX, c.maxY() - r.height()}, edge});
            break;
        }
    }
    // An empty edge list leaves no candidates and returns nothing.
    return choose(candidates);
}

std::optional<ui::UnitPoint> nearestEdgeUnitPoint(const Rect& r, ui::UnitPoint u, const std::vector<CGRectEdge>& edges) {
    if (!(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
    // Distances are measured in the rectangle's own units, because unit coordinates would distort
    // them when the sides differ in length.
    Point p = pointAtUnitPoint(r, u);
    std::vector<EdgeDistanceAndPosition> candidates;
    for (CGRectEdge edge : edges) {
        switch (edge) {
        case CGRectEdge::minX: candidates.push_back({std::abs(p.x - r.minX()), {r.minX(), p.y}, edge}); break;
        case CGRectEdge::minY: candidates.push_back({std::abs(p.y - r.minY()), {p.x, r.minY()}, edge}); break;
        case CGRectEdge::maxX: candidates.push_back({std::abs(p.x - r.maxX()), {r.maxX(), p.y}, edge}); break;
        case CGRectEdge::maxY: candidates.push_back({std::abs(p.y - r.maxY()), {p.x, r.maxY()}, edge}); break;
        }
    }
    auto chosen = choose(candidates);
    if (!chosen) return std::nullopt;
    return unitPointOfPoint(r, *chosen);
}

void alignToCorner(Rect& r, RectCorner corner, const Rect& c) {
    auto u = unitPoint(corner);
    // Multiplies the free space by 0 or 1, so the rectangle lands against one side or the other.
    r.origin = {c.minX() + u.x * (c.width() - r.width()), c.minY() + u.y * (c.height() - r.height())};
}

void alignToUnitPoint(Rect& r, ui::UnitPoint u, const Rect& c, bool flipped) {
    // Mirrors the vertical fraction for a y axis that points up: 0.25 becomes 0.75.
    double v = flipped ? 1 - u.y : u.y;
    r.origin = {c.minX() + (c.width() - r.width()) * u.x, c.minY() + v * (c.height() - r.height())};
}

ui::UnitPoint unitPointInContainer(const Rect& r, const Rect& c, bool flipped) {
    double dw = c.width() - r.width(), dh = c.height() - r.height();
    // Inverts alignToUnitPoint. Without free space any fraction gives the same origin, so the
    // middle is reported.
    double x = dw == 0 ? 0.5 : (r.minX() - c.minX()) / dw;
    double y = dh == 0 ? 0.5 : (r.minY() - c.minY()) / dh;
    if (flipped) y = 1 - y;
    return {x, y};
}

std::optional<Rect> unionOfAll(const std::vector<Rect>& rects) {
    if (rects.empty()) return std::nullopt;
    // Seeded from the first rectangle, as starting at zero would wrongly draw the origin into the
    // union.
    double minX = rects[0].minX(), minY = rects[0].minY(), maxX = rects[0].maxX(), maxY = rects[0].maxY();
    for (const auto& r : rects) {
        minX = std::min(minX, r.minX()), minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX()), maxY = std::max(maxY, r.maxY());
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

Size rounded(Size s, FloatingPointRoundingRule rule) { return {roundedValue(s.width, rule), roundedValue(s.height, rule)}; }

void resizeKeepingCenter(NSWindow& window, double width, double height) {
    Rect frame = rectWithCenter(window.frame().center(), {width, height});
    // Near a screen edge the clamp wins over keeping the centre; a window without a screen is not
    // clamped.
    if (auto screen = window.screen()) frame = clamped(frame, screen->visibleFrame());
    window.setFrame(frame, true, true);
}

}  // namespace nvk
