#pragma once
// The AppKit-like image: a size in points and bitmap representations held
// as Cairo ARGB32 image surfaces (premultiplied), decoded and encoded with
// gdk-pixbuf (PNG, JPEG, TIFF, GIF, and WebP where the WebP loader is
// installed). Drawing into an image (lockFocus) uses AppKit's unflipped
// coordinates: the origin at the bottom left, y growing upward.
//
// An image is a shared object like the platform's; drawing into it is for
// one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace nvk {

class NSImage {
public:
    enum class CompositingOperation { copy, sourceOver, sourceAtop, destinationOut };

    // An image of this size without representations.
    explicit NSImage(Size size);
    ~NSImage();
    NSImage(const NSImage&) = delete;
    NSImage& operator=(const NSImage&) = delete;

    // None when gdk-pixbuf cannot decode the data, and for an image that
    // declares more than kMaximumPixelArea pixels (nvk/ImageHeader.h),
    // refused before any pixel buffer exists; decodedImageData there says
    // why. The size is the pixel size (72 dpi).
    static std::shared_ptr<NSImage> withData(const std::vector<std::uint8_t>& data);
    static std::shared_ptr<NSImage> withContentsOfFile(const std::string& path);
    // Over a Cairo image surface (referenced), shown at `size` points.
    // ARGB32 is the native form; an image surface in another format is
    // read as drawn onto ARGB32 when it is encoded.
    static std::shared_ptr<NSImage> withSurface(cairo_surface_t* surface, Size size);
    // A symbol of the project's set as a template image, 16 points square
    // with a 2× representation; none for an unknown name.
    static std::shared_ptr<NSImage> imageWithSystemSymbolName(const std::string& name,
                                                              const std::optional<std::string>& accessibilityDescription);

    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }
    bool isTemplate() const { return template_; }
    void setTemplate(bool value) { template_ = value; }
    bool hasRepresentations() const { return surface_ != nullptr; }
    // The largest representation (the CGImage for no proposed rectangle);
    // null without representations. Owned by the image.
    cairo_surface_t* bitmapSurface() const { return surface_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // TIFF data of the largest representation; none without one.
    std::optional<std::vector<std::uint8_t>> tiffRepresentation() const;

    // Drawing into the image: a new representation of size × 1 pixels
    // replaces the old ones at unlockFocus. Between the two, draw() calls
    // (of any image) go into this one.
    void lockFocus();
    void unlockFocus();
    // Draws `fromRect` of this image (points, unflipped; an empty rectangle
    // means the whole image) into `rect` of the focused image, stretched.
    // Does nothing without a focused image or a representation.
    void drawInRect(Rect rect, Rect fromRect, CompositingOperation op, double fraction) const;
    void drawAtPoint(Point point, Rect fromRect, CompositingOperation op, double fraction) const;

private:
    Size size_;
    bool template_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* focus_ = nullptr;
};

// A bitmap representation made from encoded data, and encoding it again.
class NSBitmapImageRep {
public:
    enum class FileType { png, jpeg, tiff, gif, webp };
    struct Properties {
        // JPEG (and lossy WebP) quality, 0 = smallest, 1 = best.
        std::optional<double> compressionFactor;
    };

    ~NSBitmapImageRep();
    NSBitmapImageRep(NSBitmapImageRep&& other) noexcept;
    NSBitmapImageRep(const NSBitmapImageRep&) = delete;
    NSBitmapImageRep& operator=(const NSBitmapImageRep&) = delete;
    NSBitmapImageRep& operator=(NSBitmapImageRep&&) = delete;

    static std::optional<NSBitmapImageRep> withData(const std::vector<std::uint8_t>& data);
    std::optional<std::vector<std::uint8_t>> representationUsingType(FileType type, const Properties& properties) const;
    int pixelsWide() const;
    int pixelsHigh() const;
    // Premultiplied ARGB32 copy of the pixels.
    cairo_surface_t* surface() const { return surface_; }

private:
    explicit NSBitmapImageRep(cairo_surface_t* s) : surface_(s) {}
    cairo_surface_t* surface_;
};

}  // namespace nvk
