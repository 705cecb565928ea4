#pragma once
// A Core Image image as far as this system uses one: an immutable bitmap
// and its extent, the pixel rectangle from (0, 0). It holds a premultiplied
// ARGB32 Cairo image surface of its own, copied when the image is made, so
// later drawing into the source changes nothing here. Copies share the
// pixels. There are no filters: nothing in the system applies any.

#include "nvk/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace nvk {

class CIImage {
public:
    // initWithCGImage: from an image surface with pixels (ARGB32 or RGB24);
    // none for anything else.
    static std::optional<CIImage> withSurface(cairo_surface_t* surface);
    // initWithData: from encoded image data (TIFF, PNG, JPEG...); none when
    // it cannot be decoded.
    static std::optional<CIImage> withData(const std::vector<std::uint8_t>& data);

    Rect extent() const;
    // The pixels, premultiplied ARGB32; read only.
    cairo_surface_t* surface() const { return surface_.get(); }

private:
    explicit CIImage(std::shared_ptr<cairo_surface_t> surface) : surface_(std::move(surface)) {}
    std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace nvk
