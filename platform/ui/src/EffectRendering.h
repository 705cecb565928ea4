#pragma once
// Pixel effects while a display list is replayed (Effects.cpp).

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui::detail {

// An effect between its BeginEffect and EndEffect: its device-pixel
// bounds, and whether its content is drawn into a group.
struct EffectFrame {
    const draw::BeginEffect* item = nullptr;
    bool grouped = false;
    double x0 = 0, y0 = 0;
    int width = 0, height = 0;
};

void beginEffect(cairo_t* cr, const draw::BeginEffect& item, EffectFrame& frame);
void endEffect(cairo_t* cr, EffectFrame& frame);
void appendEffectPath(cairo_t* cr, const Path& path);

}  // namespace nvk::ui::detail
