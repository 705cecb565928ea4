#pragma once
// A view's geometry as geometry readers see it: its size, how far it
// reaches into the unsafe area, and its frame in the window (global), in
// itself (local) or in an ancestor that named a coordinate space.

#include <memory>
#include <string>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class Node;

struct CoordinateSpace {
    enum class Kind { global, local, named, scrollView };
    Kind kind = Kind::global;
    std::string name{};

    static const CoordinateSpace global;
    static const CoordinateSpace local;
    static CoordinateSpace named(std::string name) { return {Kind::named, std::move(name)}; }
    // The visible area of the innermost enclosing scroll view (global when none).
    static CoordinateSpace scrollView() { return {Kind::scrollView, {}}; }
    friend bool operator==(const CoordinateSpace&, const CoordinateSpace&) = default;
};
inline const CoordinateSpace CoordinateSpace::global{CoordinateSpace::Kind::global, {}};
inline const CoordinateSpace CoordinateSpace::local{CoordinateSpace::Kind::local, {}};

// A rectangle or point of some view, kept in window coordinates and
// resolved against the proxy of another view.
template <class T>
struct Anchor {
    T global;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct GeometryProxy {
    Size size;
    Rect globalFrame;
    EdgeInsets safeAreaInsets{};
    std::weak_ptr<const Node> node{};

    // A named space no ancestor declares counts as the global one.
    Rect frame(const CoordinateSpace& space) const;
    Rect operator[](const Anchor<Rect>& anchor) const {
        return {anchor.global.origin - globalFrame.origin, anchor.global.size};
    }
    Point operator[](const Anchor<Point>& anchor) const { return anchor.global - globalFrame.origin; }
};

}  // namespace nvk::ui
