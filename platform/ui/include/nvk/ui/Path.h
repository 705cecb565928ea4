#pragma once
// A vector path in points: what shapes produce and renderers fill.

#include <vector>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

enum class FillRule { nonZero, evenOdd };
enum class RoundedCornerStyle { circular, continuous };

class Path {
public:
    enum class Op { move, line, quad, cubic, close };
    struct Element {
        Op op;
        Point p[3];
        friend bool operator==(const Element& a, const Element& b) {
            return a.op == b.op && a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2];
        }
    };

    Path() = default;
    explicit Path(Rect rect) { addRect(rect); }

    void moveTo(Point p) { elements_.push_back({Op::move, {p, {}, {}}}); }
    void lineTo(Point p) { elements_.push_back({Op::line, {p, {}, {}}}); }
    void quadTo(Point control, Point to) { elements_.push_back({Op::quad, {control, to, {}}}); }
    void curveTo(Point c1, Point c2, Point to) { elements_.push_back({Op::cubic, {c1, c2, to}}); }
    void close() { elements_.push_back({Op::close, {}}); }

    void addRect(Rect r);
    // Corner radius clamped to half the shorter side. Continuous corners
    // start earlier along the edges and bend more gently than an arc.
    void addRoundedRect(Rect r, double radius, RoundedCornerStyle style = RoundedCornerStyle::circular);
    struct CornerRadii {
        double topLeading = 0;
        double bottomLeading = 0;
        double bottomTrailing = 0;
        double topTrailing = 0;
    };
    // Each radius clamped to half the shorter side.
    void addUnevenRoundedRect(Rect r, CornerRadii radii, RoundedCornerStyle style = RoundedCornerStyle::circular);
    void addEllipse(Rect r);
    void addPath(const Path& other);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    Rect boundingRect() const;
    Path transformed(const Affine& t) const;
    // The stretch of the outline between the fractions `from` and `to` of
    // its length (curves flattened), as open subpaths.
    Path trimmed(double from, double to) const;
    // Line segments approximating the path, one vector per subpath (closed
    // subpaths end at their start).
    std::vector<std::vector<Point>> flattened() const;
    // Point-in-path by flattening curves; half-open like Rect.
    bool contains(Point p, FillRule rule = FillRule::nonZero) const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> elements_;
};

}  // namespace nvk::ui
