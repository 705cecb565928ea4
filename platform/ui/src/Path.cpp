/*
 * Builds outlines from move, line, quad, cubic and close elements and answers geometric questions
 * about them. The shape builders append to whatever the path already holds, with rounded corners
 * and ellipses made of cubic curves. boundingRect() works on the stored points, contains() on
 * short chords cut from the curves, and trimmed() on the polylines that flattened() returns. The
 * queries leave the path as it is; transformed() and trimmed() return new paths.
 */
#include "nvk/ui/Path.h"

#include <algorithm>
#include <cmath>

namespace nvk::ui {

namespace {
// Cubic control distance of a quarter circle, as a fraction of the radius.
constexpr double kArcKappa = 0.5522847498;
// Continuous corners begin this many radii before the corner...
constexpr double kContinuousExtent = 1.52866483;
// ...and pass through the same midpoint as the circular arc.
constexpr double kArcMidpoint = 0.29289321881;  // 1 - 1/sqrt(2)

// One corner from `from` (on the incoming edge) to `to` (on the outgoing
// edge) around `corner`, with control points `c` from the corner.
void addCorner(Path& path, Point corner, Point inDir, Point outDir, double extent, double c) {
    // inDir points from the corner back along the incoming edge; outDir
    // along the outgoing edge.
    Point c1{corner.x + inDir.x * c, corner.y + inDir.y * c};
    Point c2{corner.x + outDir.x * c, corner.y + outDir.y * c};
    Point to{corner.x + outDir.x * extent, corner.y + outDir.y * extent};
    path.curveTo(c1, c2, to);
}
}  // namespace

void Path::addRect(Rect r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void Path::addRoundedRect(Rect r, double radius, RoundedCornerStyle style) {
    double half = std::min(r.width(), r.height()) / 2;
    // The inner max keeps the upper bound from going below zero, since std::clamp needs its bounds
    // in order. A radius of 30 on a 100 by 40 rect becomes 20.
    double rad = std::clamp(radius, 0.0, std::max(0.0, half));
    if (rad <= 0) {
        addRect(r);
        return;
    }
    double extent;
    double c;  // control point distance from the corner
    if (style == RoundedCornerStyle::circular) {
        extent = rad;
        c = rad * (1 - kArcKappa);
    } else {
        // A corner may not reach past the middle of the shorter side, or two neighbours would
        // overlap. Radius 10 begins about 15.29 before the corner on a 100 by 40 rect, but 12
        // before it on a 100 by 24 one.
        extent = std::min(rad * kContinuousExtent, half);
        // Same midpoint as the arc of radius `rad`: (extent + 3c) / 8 = m.
        c = std::max(0.0, (8 * kArcMidpoint * rad - extent) / 3);
        // For radius 10 and extent 15.29, c is (23.43 - 15.29) / 3, about 2.71. Where the extent
        // is cut down to the radius itself, c is about 4.48, the same as for the circular style.
        c = std::min(c, extent);
    }
    // The control points sit on the edges at `extent - (extent - c)`; the
    // helper measures from the corner.
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Starts just after the top-left corner and goes round by the top, right, bottom and left
    // edges, so the last corner ends where the path began.
    moveTo({x0 + extent, y0});
    lineTo({x1 - extent, y0});
    addCorner(*this, {x1, y0}, {-1, 0}, {0, 1}, extent, c);
    lineTo({x1, y1 - extent});
    addCorner(*this, {x1, y1}, {0, -1}, {-1, 0}, extent, c);
    lineTo({x0 + extent, y1});
    addCorner(*this, {x0, y1}, {1, 0}, {0, -1}, extent, c);
    lineTo({x0, y0 + extent});
    addCorner(*this, {x0, y0}, {0, 1}, {1, 0}, extent, c);
    close();
}

void Path::addEllipse(Rect r) {
    double rx = r.width() / 2, ry = r.height() / 2;
    double cx = r.midX(), cy = r.midY();
    // A control point lies this far along the tangent from the end of its quarter. A 20 by 10 rect
    // has radii 10 and 5, so kx is about 5.52 and ky about 2.76.
    double kx = rx * kArcKappa, ky = ry * kArcKappa;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addPath(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

Rect Path::boundingRect() const {
    // Starts inside out, so the first point sets all four edges, and a path without points still
    // has x0 > x1 at the end and gives an empty rect.
    double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
    auto add = [&](Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    for (const auto& e : elements_) {
        // The number of points the element uses. Control points are included, so the rect encloses
        // every curve but can be larger than what is drawn.
        int n = e.op == Op::cubic ? 3 : e.op == Op::quad ? 2 : e.op == Op::close ? 0 : 1;
        for (int i = 0; i < n; ++i) add(e.p[i]);
    }
    if (x0 > x1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Path Path::transformed(const Affine& t) const {
    Path out = *this;
    // Mapping the control points is enough, because an affine map of a Bézier curve is the curve
    // of its mapped points.
    for (auto& e : out.elements_)
        for (auto& p : e.p) p = t.apply(p);
    return out;
}

bool Path::contains(Point p, FillRule rule) const {
    // Flatten into line segments and count crossings of a ray to +x.
    int winding = 0;
    int crossings = 0;
    Point start{}, cur{};
    auto segment = [&](Point a, Point b) {
        // One end must be at or above p.y and the other below it, so a ray through a vertex shared
        // by two segments is not counted twice. Horizontal segments fail the test, which also
        // keeps the division below from dividing by zero.
        if ((a.y <= p.y) != (b.y <= p.y)) {
            double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) {
                ++crossings;
                winding += b.y > a.y ? 1 : -1;
            }
        }
    };
    for (const auto& e : elements_) {
        switch (e.op) {
        // A move closes the previous subpath with a straight segment before starting the next,
        // since a fill treats open subpaths as closed.
        case Op::move: segment(cur, start); start = cur = e.p[0]; break;
        case Op::line: segment(cur, e.p[0]); cur = e.p[0]; break;
        case Op::quad: {
            Point a = cur;
            for (int i = 1; i <= 8; ++i) {
                double t = i / 8.0, u = 1 - t;
                Point b{u * u * a.x + 2 * u * t * e.p[0].x + t * t * e.p[1].x,
                        u * u * a.y + 2 * u * t * e.p[0].y + t * t * e.p[1].y};
                segment(cur, b);
                cur = b;
            }
            break;
        }
        case Op::cubic: {
            Point a = cur;
            for (int i = 1; i <= 12; ++i) {
                double t = i / 12.0, u = 1 - t;
                Point b{u * u * u * a.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x + t * t * t * e.p[2].x,
                        u * u * u * a.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y + t * t * t * e.p[2].y};
                segment(cur, b);
                cur = b;
            }
            break;
        }
        case Op::close: segment(cur, start); cur = start; break;
        }
    }
    // Closes the last subpath too; after an explicit close, cur equals start and this adds
    // nothing.
    segment(cur, start);
    // Inside two nested outlines of the same direction, winding is 2 and crossings is 2, so the
    // point is inside by nonZero and outside by the other rule.
    return rule == FillRule::nonZero ? winding != 0 : (crossings % 2) == 1;
}

void Path::addUnevenRoundedRect(Rect r, CornerRadii radii, RoundedCornerStyle style) {
    double half = std::max(0.0, std::min(r.width(), r.height()) / 2);
    // Gives each corner its own extent and control distance, by the same formulas as
    // addRoundedRect(). Every radius is held to half the shorter side, so neighbouring corners
    // meet at most in the middle of an edge.
    auto corner = [&](double radius, double& extent, double& c) {
        double rad = std::clamp(radius, 0.0, half);
        if (style == RoundedCornerStyle::circular || rad <= 0) {
            extent = rad;
            c = rad * (1 - kArcKappa);
        } else {
            extent = std::min(rad * kContinuousExtent, half);
            c = std::min(std::max(0.0, (8 * kArcMidpoint * rad - extent) / 3), extent);
        }
    };
    double eTL, cTL, eTR, cTR, eBR, cBR, eBL, cBL;
    corner(radii.topLeading, eTL, cTL);
    corner(radii.topTrailing, eTR, cTR);
    corner(radii.bottomTrailing, eBR, cBR);
    corner(radii.bottomLeading, eBL, cBL);
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + eTL, y0});
    lineTo({x1 - eTR, y0});
    // With a zero extent the lineTo before this has already reached the sharp corner, so no curve
    // is needed.
    if (eTR > 0) addCorner(*this, {x1, y0}, {-1, 0}, {0, 1}, eTR, cTR);
    lineTo({x1, y1 - eBR});
    if (eBR > 0) addCorner(*this, {x1, y1}, {0, -1}, {-1, 0}, eBR, cBR);
    lineTo({x0 + eBL, y1});
    if (eBL > 0) addCorner(*this, {x0, y1}, {1, 0}, {0, -1}, eBL, cBL);
    lineTo({x0, y0 + eTL});
    if (eTL > 0) addCorner(*this, {x0, y0}, {0, 1}, {1, 0}, eTL, cTL);
    close();
}

// Starts a polyline at each move and appends the start point at a close. A quad becomes 16 chords
// and a cubic 24, whatever their size.
std::vector<std::vector<Point>> Path::flattened() const {
    std::vector<std::vector<Point>> out;
    Point start{}, cur{};
    auto point = [&](Point p) {
        // Only for a path that draws before its first move; the polyline then begins at the
        // default point.
        if (out.empty()) out.push_back({cur});
        out.back().push_back(p);
        cur = p;
    };
    for (const auto& e : elements_) {
        switch (e.op) {
        case Op::move:
            out.push_back({e.p[0]});
            start = cur = e.p[0];
            break;
        case Op::line: point(e.p[0]); break;
        case Op::quad: {
            // The curve's start has to be kept, because point() moves cur along with each chord.
            Point a = cur;
            for (int i = 1; i <= 16; ++i) {
                double t = i / 16.0, u = 1 - t;
                point({u * u * a.x + 2 * u * t * e.p[0].x + t * t * e.p[1].x,
                       u * u * a.y + 2 * u * t * e.p[0].y + t * t * e.p[1].y});
            }
            break;
        }
        case Op::cubic: {
            Point a = cur;
            for (int i = 1; i <= 24; ++i) {
                double t = i / 24.0, u = 1 - t;
                point({u * u * u * a.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x + t * t * t * e.p[2].x,
                       u * u * u * a.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y + t * t * t * e.p[2].y});
            }
            break;
        }
        case Op::close:
            point(start);
            break;
        }
    }
    return out;
}

// Keeps the stretch between two fractions of the total length, measured through the subpaths in
// order. Trimming a line from (0, 0) to (100, 0) by 0.25 and 0.75 gives lo 25 and hi 75, so the
// result runs from (25, 0) to (75, 0). Curves come back as line segments, and no close is added.
Path Path::trimmed(double from, double to) const {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    Path out;
    if (to <= from) return out;
    auto polylines = flattened();
    double total = 0;
    for (const auto& line : polylines)
        for (std::size_t i = 1; i < line.size(); ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    if (total <= 0) return out;
    double lo = from * total, hi = to * total, at = 0;
    for (const auto& line : polylines) {
        bool open = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            Point a = line[i - 1], b = line[i];
            double len = std::hypot(b.x - a.x, b.y - a.y);
            // The part of this segment that lies between lo and hi, as distances along the whole
            // path; at is the distance at a.
            double s0 = std::max(lo, at), s1 = std::min(hi, at + len);
            // A repeated point has no length, but must not end a piece that is under way, or the
            // next segment would start a new subpath.
            if (s1 > s0 || (len == 0 && at >= lo && at <= hi && open)) {
                auto lerp = [&](double s) {
                    double t = len > 0 ? (s - at) / len : 0;
                    return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                };
                if (!open) {
                    out.moveTo(lerp(s0));
                    open = true;
                }
                out.lineTo(lerp(s1));
            } else {
                open = false;
            }
            at += len;
        }
    }
    return out;
}

}  // namespace nvk::ui
