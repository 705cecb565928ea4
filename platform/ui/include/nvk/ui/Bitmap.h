#pragma once
// A raster image in premultiplied ARGB32 (a Cairo image surface) with the
// scale it was made for: what the headless host renders into, what Image
// views draw, and what tests probe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace nvk::ui {

class Bitmap {
public:
    // A transparent bitmap of the given pixel size.
    static std::shared_ptr<Bitmap> create(int pixelWidth, int pixelHeight, double scale = 1);
    // Throws nvk::Error when the file is missing or not a PNG.
    static std::shared_ptr<Bitmap> readPNG(const std::string& path, double scale = 1);
    static std::shared_ptr<Bitmap> decodePNG(const std::vector<std::uint8_t>& data, double scale = 1);
    // A bitmap over an existing ARGB32 image surface (referenced, not
    // copied); `owner` is kept alive as long as the bitmap.
    static std::shared_ptr<Bitmap> wrap(cairo_surface_t* surface, double scale = 1,
                                        std::shared_ptr<const void> owner = nullptr);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    // The size in points.
    Size size() const;

    // Straight-alpha colour of one pixel; transparent outside the bitmap.
    RGBA pixel(int x, int y) const;
    // The pixel under a point given in points.
    RGBA pixelAt(Point p) const;

    // Throws nvk::Error when the file cannot be written.
    void writePNG(const std::string& path) const;
    std::vector<std::uint8_t> pngData() const;

    cairo_surface_t* surface() const { return surface_; }

private:
    Bitmap(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale) {}
    cairo_surface_t* surface_;
    double scale_;
    std::shared_ptr<const void> owner_;
};

}  // namespace nvk::ui
