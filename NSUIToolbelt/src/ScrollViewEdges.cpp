/*
 * Reads and sets how far a scroll view is from its top and bottom, and turns those distances into
 * scroll flags and ratios.
 */
#include "nvk/ScrollViewEdges.h"

#include <algorithm>

namespace nvk {

namespace {
// The comparison is strict: a distance of exactly 0.5 does not count as scrollable, 0.6 does.
constexpr double kScrollableThreshold = 0.5;
}

DistanceFromEdges distanceFromEdges(const PlatformAgnosticScrollView& view) {
    return {distanceFromTop(view), distanceFromBottom(view)};
}

CanScrollToEdges canScrollToEdges(const PlatformAgnosticScrollView& view) {
    const auto d = distanceFromEdges(view);
    return {d.top > kScrollableThreshold, d.bottom > kScrollableThreshold};
}

double distance(const PlatformAgnosticScrollView& view, ScrollEdge edge) {
    return edge == ScrollEdge::top ? distanceFromTop(view) : distanceFromBottom(view);
}

void setDistance(PlatformAgnosticScrollView& view, ScrollEdge edge, double distance) {
    if (edge == ScrollEdge::top) {
        setDistanceFromTop(view, distance);
    } else {
        setDistanceFromBottom(view, distance);
    }
}

std::pair<double, double> edgeDistanceRatios(const PlatformAgnosticScrollView& view, double topLength,
                                             double bottomLength) {
    // Written so a NaN length also gives (0, 0).
    if (!(topLength > 0) || !(bottomLength > 0)) return {0, 0};
    const auto d = distanceFromEdges(view);
    // With topLength 20, a top distance of 5 gives 0.25, 30 gives 1 and -3 gives 0. The check
    // above keeps clamp's bounds in order and the divisors above zero.
    return {std::clamp(d.top, 0.0, topLength) / topLength, std::clamp(d.bottom, 0.0, bottomLength) / bottomLength};
}

}  // namespace nvk
