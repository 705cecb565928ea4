#pragma once
// Geometry on points, rectangles and sizes (y downward: top is minimum y):
// distances and angles, corner and unit-point conversions, snapping a
// rectangle to the nearest container edge, clamping, a rotated bounding
// box, rounding, and a window resize that keeps the window centred and on
// its screen. Pure arithmetic except the window resize (main thread).

#include "nvk/Geometry.h"
#include "nvk/ViewUtilities.h"
#include "nvk/ui/Geometry.h"

#include <optional>
#include <vector>

namespace nvk {

class NSWindow;

enum class RectCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr RectCorner kAllRectCorners[] = {RectCorner::topLeft, RectCorner::topRight, RectCorner::bottomLeft,
                                                 RectCorner::bottomRight};
ui::UnitPoint unitPoint(RectCorner corner);

// Core Graphics' rectangle edges.
enum class CGRectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

double length(Point p);
double distance(Point from, Point to);
double squaredDistance(Point from, Point to);
// The direction from `from` to `to`, radians in [-pi, pi].
double angle(Point from, Point to);
Point offsetByInsets(Point p, const ui::EdgeInsets& insets);
bool isFinite(Point p);

Rect rectWithCenter(Point center, Size size);
double diagonal(const Rect& r);
Point minXMinYPoint(const Rect& r);
Point maxXMinYPoint(const Rect& r);
Point maxXMaxYPoint(const Rect& r);
Point minXMaxYPoint(const Rect& r);
Point pointAtCorner(const Rect& r, RectCorner corner);
Rect offsetByInsets(const Rect& r, const ui::EdgeInsets& insets);
// Each coordinate 0 when its dimension is not positive.
ui::UnitPoint unitPointOfPoint(const Rect& r, Point p);
Point pointAtUnitPoint(const Rect& r, ui::UnitPoint u);
// Ties go to the earlier corner of kAllRectCorners.
RectCorner nearestCorner(const Rect& r, Point p);
Size rotatedBoundingSize(Size s, double angle);
Rect rotatedBoundingRect(const Rect& r, double angle);
// Shrinks to the bounds' size, then moves inside them.
Rect clamped(const Rect& r, const Rect& bounds);
double distanceToPoint(const Rect& r, Point p);
// False for null and infinite rectangles (any infinite or NaN origin).
bool isValid(const Rect& r);
// The origin placing r flush against the nearest listed edge of container
// (a corner when exactly a horizontal and a vertical edge tie); none for
// an empty edge list or an empty rectangle.
std::optional<Point> snappedOrigin(const Rect& r, const std::vector<CGRectEdge>& edges, const Rect& container);
std::optional<ui::UnitPoint> nearestEdgeUnitPoint(const Rect& r, ui::UnitPoint u, const std::vector<CGRectEdge>& edges);
void alignToCorner(Rect& r, RectCorner corner, const Rect& container);
void alignToUnitPoint(Rect& r, ui::UnitPoint u, const Rect& container, bool flipped);
ui::UnitPoint unitPointInContainer(const Rect& r, const Rect& container, bool flipped);
std::optional<Rect> unionOfAll(const std::vector<Rect>& rects);

Size rounded(Size s, FloatingPointRoundingRule rule);

// Resizes around the current centre, clamped into the screen's visible
// frame when the window is on a screen.
void resizeKeepingCenter(NSWindow& window, double width, double height);

}  // namespace nvk
