#pragma once
// Replays a display list with Cairo. The context's user space must be in
// points (hosts scale it by their backing scale first).

#include <cstdint>

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

// With `tiles`, subtrees drawn again and again (the same control at the
// same scale and sub-pixel offset) are composited from tiles rasterised once
// and kept across frames and hosts. A tile may differ from drawing directly
// by rounding (a unit where its shapes overlap), so what is drawn then
// depends on what was drawn before; without, the same list always gives
// the same pixels.
//
// Whatever `tiles` says, two rules keep the pixels exactly and save work:
// a source-atop layer whose one gradient fill covers everything its clip
// lets through is painted without a surface of its own, and a sublist that is one opaque
// group of content independent of what lies beneath (DisplayList::Summary::
// isolatedGroup) is composited from its kept raster once the same list is
// drawn again. Rasters are found by content, so a changed list (a new size,
// another colour scheme) is drawn anew.
void renderDisplayList(const DisplayList& list, cairo_t* cr, bool tiles = false);

// How many subtrees have been composited from kept rasters (tiles and
// groups) in this process: tests check that a rule applied.
std::uint64_t keptRasterComposites();

}  // namespace nvk::ui
