#pragma once
// Replays a display list with Cairo. The context's user space must be in
// points (hosts scale it by their backing scale first).

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

// With `tiles`, subtrees drawn again and again (the same control at the
// same scale and sub-pixel offset) are composited from tiles rasterised once
// and kept across frames and hosts. A tile may differ from drawing directly
// by rounding (a unit where its shapes overlap), so what is drawn then
// depends on what was drawn before; without, the same list always gives
// the same pixels.
void renderDisplayList(const DisplayList& list, cairo_t* cr, bool tiles = false);

}  // namespace nvk::ui
