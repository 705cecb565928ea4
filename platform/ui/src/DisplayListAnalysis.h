#pragma once
// Questions asked of display lists without drawing them: where their ink
// lies, whether two lists draw the same, and where two frames differ.

#include <cairo.h>

#include <vector>

#include "nvk/ui/DisplayList.h"

namespace nvk::ui::detail {

// Device-space bounds of what items draw, grown to cover antialiasing,
// stroke joins and glyph overhang; `unknown` when an item's extent is not
// known (drawing by another toolkit). A pixel effect covers its bounds.
struct InkBounds {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    bool unknown = false;
    void add(const cairo_matrix_t& m, Rect r, double grow);
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

void collectInk(const std::vector<DisplayItem>& items, std::size_t begin, std::size_t end, cairo_matrix_t m,
                InkBounds& ink);

// Whether two items draw the same: equal values, or sublists that are
// the same list or equal item by item. Drawing by another toolkit is never
// taken as equal.
bool itemsEqual(const DisplayItem& a, const DisplayItem& b);
bool listsEqual(const DisplayList& a, const DisplayList& b);

// Device-pixel rectangles (whole pixels) outside which two frames draw the
// same pixels, given both are replayed under `m`; `full` when the
// difference cannot be bounded (effects that spread pixels, drawing by
// another toolkit, lists of different shape under a clip or group).
struct Damage {
    std::vector<cairo_rectangle_int_t> rects;
    bool full = false;
    void add(const InkBounds& ink);
};
void collectDamage(const DisplayList& before, const DisplayList& after, const cairo_matrix_t& m, Damage& damage);

}  // namespace nvk::ui::detail
