#pragma once
// How far a scroll view's visible area is from the content's top and bottom
// ends, whether it can still scroll towards each, and 0-to-1 ratios for
// effects that fade in near the ends. Built on the scroll view's distance
// accessors, which allow for the content insets. Main thread only.

#include "nvk/PlatformAgnosticScrollView.h"

#include <utility>

namespace nvk {

struct DistanceFromEdges {
    double top = 0;
    double bottom = 0;
    friend bool operator==(const DistanceFromEdges&, const DistanceFromEdges&) = default;
};

struct CanScrollToEdges {
    bool top = false;
    bool bottom = false;
    friend bool operator==(const CanScrollToEdges&, const CanScrollToEdges&) = default;
};

enum class ScrollEdge { top, bottom };

DistanceFromEdges distanceFromEdges(const PlatformAgnosticScrollView& view);
// More than half a point from an end counts as able to scroll there.
CanScrollToEdges canScrollToEdges(const PlatformAgnosticScrollView& view);
double distance(const PlatformAgnosticScrollView& view, ScrollEdge edge);
// Scrolls so the visible area is `distance` from that end (clamped to the
// scrollable range).
void setDistance(PlatformAgnosticScrollView& view, ScrollEdge edge, double distance);
// Reads the distance from `edge`, lets `change` alter it and writes it back.
template <class F>
void modifyDistance(PlatformAgnosticScrollView& view, ScrollEdge edge, F&& change) {
    double d = distance(view, edge);
    std::forward<F>(change)(d);
    setDistance(view, edge, d);
}
// (top, bottom): each distance clamped to [0, length] over the length;
// (0, 0) without reading the position when either length is not positive.
std::pair<double, double> edgeDistanceRatios(const PlatformAgnosticScrollView& view, double topLength,
                                             double bottomLength);

}  // namespace nvk
