#pragma once
// Replays a display list with Cairo. The context's user space must be in
// points (hosts scale it by their backing scale first).

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

void renderDisplayList(const DisplayList& list, cairo_t* cr);

}  // namespace nvk::ui
