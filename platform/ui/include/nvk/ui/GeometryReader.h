#pragma once
// Geometry readers, coordinate spaces, safe areas and the layout modifiers
// that place a view by its geometry (position, aspect ratio).
//
// The window's safe area (ViewGraph::setSafeAreaInsets) is where content is
// laid out. A view placed against an edge of the safe area can extend to
// the window's edge with `ignoresSafeArea`; `safeAreaInset` puts a bar at an
// edge and moves the safe area of the content past it; `safeAreaPadding`
// insets the content's safe area only, so content that ignores the safe
// area still reaches the outer edge.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// Takes all the space it is offered (10 points for an unspecified
// dimension) and shows the content at its top-leading corner, built from
// the reader's geometry. The content is built again after a layout that
// changed that geometry.
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// Names the view's frame as a coordinate space for the views inside it.
View withCoordinateSpace(View content, std::string name);
inline auto coordinateSpace(std::string name) {
    return decorator([n = std::move(name)](View c) { return withCoordinateSpace(std::move(c), n); });
}

enum class SafeAreaRegions : unsigned { container = 1, keyboard = 2, all = 3 };
View ignoringSafeArea(View content, SafeAreaRegions regions, EdgeSet edges);
inline auto ignoresSafeArea(SafeAreaRegions regions = SafeAreaRegions::all, EdgeSet edges = EdgeSet::all()) {
    return decorator([=](View c) { return ignoringSafeArea(std::move(c), regions, edges); });
}
View safeAreaPadded(View content, EdgeInsets insets);
inline auto safeAreaPadding(EdgeInsets insets) {
    return decorator([=](View c) { return safeAreaPadded(std::move(c), insets); });
}
// `inset` is laid out along `edge` at its ideal size across it, inside the
// safe area; the content gets the rest, `spacing` apart (the default
// spacing when absent).
View withSafeAreaInset(View content, Edge edge, View inset, Alignment alignment, std::optional<double> spacing);
inline auto safeAreaInset(Edge edge, View inset, Alignment alignment = Alignment::center,
                          std::optional<double> spacing = std::nullopt) {
    return decorator([=](View c) { return withSafeAreaInset(std::move(c), edge, inset, alignment, spacing); });
}

// Takes all the space offered and centres the content on a point of it.
View positioned(View content, Point center);
inline auto position(double x, double y) {
    return decorator([=](View c) { return positioned(std::move(c), {x, y}); });
}

enum class ContentMode { fit, fill };
// Proposes the content the largest (fit) or smallest (fill) size of the
// ratio (width / height; absent: the content's ideal ratio) around the
// proposal, and centres it.
View withAspectRatio(View content, std::optional<double> ratio, ContentMode mode);
inline auto aspectRatio(std::optional<double> ratio = std::nullopt, ContentMode mode = ContentMode::fit) {
    return decorator([=](View c) { return withAspectRatio(std::move(c), ratio, mode); });
}

}  // namespace nvk::ui
