#pragma once
// Replays a display list with Cairo. The context's user space must be in
// points (hosts scale it by their backing scale first).

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

void renderDisplayList(const DisplayList& list, cairo_t* cr);

// Subtrees drawn again and again (the same control at the same scale and
// sub-pixel offset) are composited from tiles rasterised once; a tile may
// differ from drawing directly by rounding (a unit in the last bit where
// shapes overlap). Off, every list is drawn directly.
void setTileCacheEnabled(bool enabled);

}  // namespace nvk::ui
