#pragma once
// PNG encoding of an ARGB32 Cairo surface for the pasteboard.

#include <cstdint>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace nvk {

// Straight-alpha RGBA PNG of a premultiplied ARGB32 surface; none when the
// surface is not an image surface of that format or libpng fails.
std::optional<std::vector<std::uint8_t>> encodePasteboardPNG(cairo_surface_t* surface);

}  // namespace nvk
