#pragma once
// The agent pointer's geometry: where the cursor lands for a target in the
// content's native coordinates, its two outlines in a 35 × 35 design box,
// and where the thought bubble goes so that it keeps clear of the canvas
// edges and of the cursor.

#include <optional>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/Path.h"

namespace nvk {

inline constexpr double kAgentArrowheadDesignSide = 35;

// The cursor square's corner in the canvas: the target scaled from the
// native size to the canvas size. None when a native side is not positive.
std::optional<ui::Point> agentArrowheadPlacement(ui::Point target, ui::Size nativeSize, ui::Size canvas);

// Fits the design box into `rect` by its shorter side; centred on the rect
// when `centered`, else a plain scale.
ui::Affine agentArrowheadTransform(bool centered, ui::Rect rect);

// The silhouette and the arrow inside it, built from offsets to the rect's
// edges (unclosed: filling closes them).
ui::Path agentArrowheadOuter(ui::Rect rect);
ui::Path agentArrowheadInner(ui::Rect rect);

// The thought bubble's placement: clamped into the clip minus the inset
// (pinned to its start when the bubble is larger than the clip), then moved
// above or else below the cursor area when it overlaps it and there is room.
ui::Point thoughtBubblePlacement(ui::Rect clip, ui::Point origin, ui::Size bubble, ui::Rect arrowheadArea,
                                 double inset);

// The bubble's growing background at elapsed time t for lines of the given
// heights revealed one per `lineDuration` seconds: text rect (x, y, width,
// height) grown by the padding, with the next line opening during the last
// quarter of the current one.
ui::Rect thoughtBubbleBackground(ui::Point at, ui::Size textSize, const double* lineHeights, int lineCount,
                                 double lineDuration, double t, double padding);

}  // namespace nvk
