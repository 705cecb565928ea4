#pragma once
// Pixel effects while a display list is replayed (Effects.cpp).

#include <array>
#include <cstddef>
#include <cstdint>

#include "nvk/ui/DisplayList.h"

typedef struct _cairo cairo_t;

namespace nvk::ui::detail {

// What a shadow's blurred outline depends on besides its content's items:
// their hash, the effect's bounds and radius, the transform's linear part
// and sub-pixel offset, and the outline's size in device pixels.
struct ShadowKey {
    std::uint64_t hash = 0;
    Rect bounds;
    double radius = 0, xx = 0, yx = 0, xy = 0, yy = 0, fx = 0, fy = 0;
    int width = 0, height = 0;
    bool operator==(const ShadowKey&) const = default;
};

// The part of an outline (device pixels from its corner: x0, y0, x1, y1)
// inside the clip it was drawn under; the outline is right there, and may
// be used again wherever it is needed within that part.
using VisiblePart = std::array<int, 4>;
bool covers(const VisiblePart& kept, const VisiblePart& needed);

// An effect between its BeginEffect and EndEffect: its device-pixel
// bounds, and whether its content is drawn into a group. A shadow's
// outline is kept (`keep`) under `key`, with the items it was drawn from
// and the part of it the clip let through.
struct EffectFrame {
    const draw::BeginEffect* item = nullptr;
    bool grouped = false;
    double x0 = 0, y0 = 0;
    int width = 0, height = 0;
    bool keep = false;
    ShadowKey key{};
    VisiblePart visible{};
    const DisplayItem* content = nullptr;
    std::size_t contentCount = 0;
};

// `items[index]` is `item`: the effect's content follows it up to its
// EndEffect.
void beginEffect(cairo_t* cr, const draw::BeginEffect& item, EffectFrame& frame, const std::vector<DisplayItem>& items,
                 std::size_t index);
void endEffect(cairo_t* cr, EffectFrame& frame);
void appendEffectPath(cairo_t* cr, const Path& path);
// Whether a point lies on the line a stroke of `path` paints.
bool strokeContains(const Path& path, const StrokeStyle& style, Point p);

}  // namespace nvk::ui::detail
