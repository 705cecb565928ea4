/*
 * Decodes image bytes into Cairo surfaces, encodes surfaces back to bytes and draws them.
 * gdk-pixbuf handles the file formats, and a pair of converters moves pixels between its layout
 * and Cairo's. NSImage and NSBitmapImageRep share decode() and encode(), and each holds a
 * reference to one surface. lockFocus() pushes a context onto a per-thread stack, the drawing
 * methods paint into the top of that stack, and unlockFocus() makes the painted surface the
 * image's own. Sizes are in points and kept apart from pixel counts.
 */
#include "nvk/NSImage.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nvk/ContainedCall.h"
#include "nvk/Error.h"
#include "nvk/ImageHeader.h"
#include "nvk/SymbolImages.h"

namespace nvk {

namespace {

// The contexts are borrowed; each belongs to the focus_ of the image that pushed it. unlockFocus()
// searches only the calling thread's stack, so an image must be unlocked, or destroyed while
// locked, on the thread that locked it.
thread_local std::vector<cairo_t*> tFocusStack;

// gdk-pixbuf holds straight RGBA bytes; Cairo premultiplied native ARGB.
// `premultiplied`: the pixbuf already holds premultiplied colour, as
// gdk-pixbuf's TIFF loader gives (it reads through libtiff's RGBA interface,
// which premultiplies, and keeps that); taking it as straight would darken
// every translucent pixel on each TIFF round trip.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf, bool premultiplied) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Only 8-bit samples with three colour channels, plus alpha where declared, can be read below.
    // A null result becomes an unreadable error in decode().
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3)) return nullptr;
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are touched directly, and a mark_dirty afterwards
    // so that it notices the change.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int ds = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride because they may end in padding. The cast keeps the product
        // from overflowing int on large images.
        const guchar* p = src + static_cast<std::ptrdiff_t>(y) * stride;
        auto* q = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * ds);
        for (int x = 0; x < w; ++x, p += channels) {
            std::uint32_t a = alpha ? p[3] : 255;
            // Cairo needs every colour value to be at most alpha, hence the min for data that is
            // already premultiplied. Otherwise adding 127 rounds to the nearest value: 200 at
            // alpha 128 gives 25727 / 255, which is 100.
            auto pre = [a, premultiplied](std::uint32_t c) { return premultiplied ? std::min(c, a) : (c * a + 127) / 255; };
            q[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The reverse of surfaceFromPixbuf(), returning a pixbuf that the caller must unref. The surface
// must be ARGB32, since its rows are read as 32-bit words.
GdkPixbuf* pixbufFromARGB32Surface(cairo_surface_t* s) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!pixbuf) return nullptr;
    guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const unsigned char* src = cairo_image_surface_get_data(s);
    int ss = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * ss);
        guchar* q = dst + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x, q += 4) {
            std::uint32_t v = p[x], a = v >> 24;
            // Alpha 0 has no colour to recover and would divide by zero, so it gives 0. The round
            // trip can lose a step: 100 at alpha 128 gives 25564 / 128, which is 199 where 200
            // went in. The cap covers colour values above alpha.
            auto un = [a](std::uint32_t c) { return a ? static_cast<guchar>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)) : 0; };
            q[0] = un((v >> 16) & 0xFF);
            q[1] = un((v >> 8) & 0xFF);
            q[2] = un(v & 0xFF);
            q[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

GdkPixbuf* pixbufFromSurface(cairo_surface_t* s) {
    // An image too large for Cairo is an error surface without pixels: no
    // pixbuf (gdk-pixbuf takes a side of 0 as a programming error).
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w < 1 || h < 1) return nullptr;
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return pixbufFromARGB32Surface(s);
    // Any other format (an image made over an A8 or RGB16_565 surface) is
    // drawn as ARGB32 first, the one pixel layout read above.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    GdkPixbuf* pixbuf = nullptr;
    if (cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(copy);
        // SOURCE copies the pixels together with their alpha instead of blending them over the new
        // surface.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        pixbuf = pixbufFromARGB32Surface(copy);
    }
    cairo_surface_destroy(copy);
    return pixbuf;
}

// Formats whose header is not read here (TIFF, BMP, ...) are held to the
// same bound once their loader has read the size, before it makes the
// pixels: a size of zero asked for then stops the loader (gdk-pixbuf's own
// way of reading only an image's size).
struct SizeCheck {
    // Kept so that decode() can report the refused size in its error.
    ImagePixelSize declared{};
    bool refused = false;
};

// Runs inside the loader's write or close, so it only records the refusal; decode() raises the
// error once the loader is released.
void refuseOversized(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->declared = {width, height};
    if (width < 1 || height < 1 || check->declared.area() > kMaximumPixelArea) {
        check->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// Bytes are outside input (the clipboard, files): the size the header
// declares is checked before any decoder runs. Throws TypedError<ImageDataError>.
cairo_surface_t* decode(const std::vector<std::uint8_t>& data) {
    if (data.empty()) raise(ImageDataError{ImageDataError::Reason::empty});
    // Recognised formats are settled from their header alone. Unknown ones pass on to the loader,
    // where refuseOversized() applies the same limit.
    if (imageFormat(data) != ImageFormat::unknown) {
        const auto declared = declaredPixelSize(data);
        if (!declared) raise(ImageDataError{ImageDataError::Reason::unreadable});
        if (declared->width < 1 || declared->height < 1 || declared->area() > kMaximumPixelArea)
            raise(ImageDataError{ImageDataError::Reason::tooLarge, *declared});
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeCheck check;
    // The handler keeps a pointer to the local check, which must therefore outlive the loader.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(nvk::contained<&refuseOversized>()), &check);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
    // The loader has to be closed even after a failed write, so the close call stands before the
    // && ok. After a failure error is already set, and a GError must not be set twice, so close
    // then gets null.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (error) g_error_free(error);
    cairo_surface_t* s = nullptr;
    // A TIFF file starts with II or MM for its byte order, followed by 42 in that order. The
    // answer tells surfaceFromPixbuf() whether colours are already premultiplied.
    bool tiff = data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                                     (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
    if (ok && !check.refused) {
        // The pixbuf belongs to the loader, so it is converted before the loader is released.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) s = surfaceFromPixbuf(pixbuf, tiff);
    }
    g_object_unref(loader);
    // Refusal is tested before the missing surface, so an oversized image is reported as too large
    // and not as unreadable.
    if (check.refused) raise(ImageDataError{ImageDataError::Reason::tooLarge, check.declared});
    if (!s) raise(ImageDataError{ImageDataError::Reason::unreadable});
    return s;
}

// These are gdk-pixbuf's own format names. Which of them can be written depends on the installed
// modules; without a writer the save fails and encode() returns nullopt.
const char* typeName(NSBitmapImageRep::FileType t) {
    switch (t) {
    case NSBitmapImageRep::FileType::png: return "png";
    case NSBitmapImageRep::FileType::jpeg: return "jpeg";
    case NSBitmapImageRep::FileType::tiff: return "tiff";
    case NSBitmapImageRep::FileType::gif: return "gif";
    case NSBitmapImageRep::FileType::webp: return "webp";
    }
    return "png";
}

std::optional<std::vector<std::uint8_t>> encode(cairo_surface_t* s, NSBitmapImageRep::FileType type,
                                                 const NSBitmapImageRep::Properties& props) {
    GdkPixbuf* pixbuf = pixbufFromSurface(s);
    if (!pixbuf) return std::nullopt;
    if (type == NSBitmapImageRep::FileType::jpeg) {
        // JPEG has no alpha.
        GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, gdk_pixbuf_get_width(pixbuf),
                                           gdk_pixbuf_get_height(pixbuf));
        // The call draws a checkerboard beneath the picture. Both of its colours are white here,
        // so translucent pixels blend with plain white.
        gdk_pixbuf_composite_color(pixbuf, opaque, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 0, 0,
                                   1, 1, GDK_INTERP_NEAREST, 255, 0, 0, 1, 0xFFFFFF, 0xFFFFFF);
        g_object_unref(pixbuf);
        pixbuf = opaque;
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    std::vector<char*> keys, values;
    std::string quality;
    if (props.compressionFactor && (type == NSBitmapImageRep::FileType::jpeg || type == NSBitmapImageRep::FileType::webp)) {
        // A factor of 0.8 gives quality 80, and 1.7 is clamped to 100. For JPEG the lowest value
        // passed is 1, while WebP may get 0.
        int q = static_cast<int>(std::lround(std::clamp(*props.compressionFactor, 0.0, 1.0) * 100));
        quality = std::to_string(std::max(type == NSBitmapImageRep::FileType::jpeg ? 1 : 0, q));
        keys.push_back(const_cast<char*>("quality"));
        // The array points into the quality string, so that string must stay unchanged until the
        // save is done.
        values.push_back(quality.data());
    }
    // The save call takes no count; both lists must end in null.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    gboolean ok = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, typeName(type), keys.data(), values.data(), &error);
    g_object_unref(pixbuf);
    if (error) g_error_free(error);
    if (!ok) return std::nullopt;
    // Copied into a vector because the buffer comes from GLib and has to be released with
    // g_free().
    std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

cairo_operator_t cairoOperator(NSImage::CompositingOperation op) {
    switch (op) {
    case NSImage::CompositingOperation::copy: return CAIRO_OPERATOR_SOURCE;
    case NSImage::CompositingOperation::sourceOver: return CAIRO_OPERATOR_OVER;
    case NSImage::CompositingOperation::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case NSImage::CompositingOperation::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    }
    return CAIRO_OPERATOR_OVER;
}

}  // namespace

NSImage::NSImage(Size size) : size_(size) {}

// A locked image must leave the focus stack first, or later drawing would go to a destroyed
// context.
NSImage::~NSImage() {
    if (focus_) unlockFocus();
    if (surface_) cairo_surface_destroy(surface_);
}

// Turns a decoding error into null; other exceptions pass through. Callers that need the reason
// use decodedImageData().
std::shared_ptr<NSImage> NSImage::withData(const std::vector<std::uint8_t>& data) {
    try {
        return decodedImageData(data);
    } catch (const TypedError<ImageDataError>&) {
        return nullptr;
    }
}

std::shared_ptr<NSImage> decodedImageData(const std::vector<std::uint8_t>& data) {
    cairo_surface_t* s = decode(data);
    // One pixel counts as one point, so a 640 by 480 file gets that size in points; any resolution
    // stored in the file plays no part.
    auto image = NSImage::withSurface(
        s, Size{static_cast<double>(cairo_image_surface_get_width(s)), static_cast<double>(cairo_image_surface_get_height(s))});
    // withSurface() took its own reference, so the one from decode() is dropped here.
    cairo_surface_destroy(s);
    return image;
}

// A file that cannot be read and one that cannot be decoded both give null.
std::shared_ptr<NSImage> NSImage::withContentsOfFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return nullptr;
    std::vector<std::uint8_t> data(reinterpret_cast<std::uint8_t*>(contents), reinterpret_cast<std::uint8_t*>(contents) + length);
    g_free(contents);
    return withData(data);
}

// Shares the surface instead of copying it, so later drawing into it by the caller shows in this
// image. The caller keeps its own reference.
std::shared_ptr<NSImage> NSImage::withSurface(cairo_surface_t* surface, Size size) {
    auto image = std::make_shared<NSImage>(size);
    image->surface_ = cairo_surface_reference(surface);
    return image;
}

std::shared_ptr<NSImage> NSImage::imageWithSystemSymbolName(const std::string& name,
                                                            const std::optional<std::string>&) {
    auto raster = SymbolCache::shared().raster(name, 16, 2);
    if (!raster) return nullptr;
    // One colour, like the platform's symbol images: the layers' coverage,
    // knockout layers cut out.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, raster->pixelSize(), raster->pixelSize());
    cairo_t* cr = cairo_create(s);
    for (const auto& layer : raster->layers()) {
        // A knockout layer erases what earlier layers painted, so the layers must be handled in
        // their given order.
        cairo_set_operator(cr, layer.knockout ? CAIRO_OPERATOR_DEST_OUT : CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask_surface(cr, layer.surface, 0, 0);
    }
    cairo_destroy(cr);
    auto image = std::make_shared<NSImage>(Size{16, 16});
    // The image takes over the reference from the create call, so there is no destroy here.
    image->surface_ = s;
    image->template_ = true;
    return image;
}

int NSImage::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int NSImage::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

std::optional<std::vector<std::uint8_t>> NSImage::tiffRepresentation() const {
    if (!surface_) return std::nullopt;
    return encode(surface_, NSBitmapImageRep::FileType::tiff, {});
}

// Starts a blank surface at one pixel per point, rounded up, so a width of 10.2 gives 11 pixels.
// Calls do not nest: a second one while locked does nothing. The previous picture stays in
// surface_ until unlockFocus() replaces it.
void NSImage::lockFocus() {
    if (focus_) return;
    int w = std::max(1, static_cast<int>(std::ceil(size_.width))), h = std::max(1, static_cast<int>(std::ceil(size_.height)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    focus_ = cairo_create(s);
    // The context holds its own reference, which now alone keeps the surface alive.
    cairo_surface_destroy(s);
    // Unflipped: the origin at the bottom left.
    cairo_translate(focus_, 0, size_.height);
    // With a height of 20, y = 0 lands on device row 20 at the bottom and y = 20 on row 0 at the
    // top.
    cairo_scale(focus_, 1, -1);
    tFocusStack.push_back(focus_);
}

void NSImage::unlockFocus() {
    if (!focus_) return;
    // Erased by value and not popped, so images can be unlocked in a different order than they
    // were locked.
    std::erase(tFocusStack, focus_);
    // The context holds the surface's last reference, so another is taken before the context is
    // destroyed.
    cairo_surface_t* s = cairo_surface_reference(cairo_get_target(focus_));
    cairo_destroy(focus_);
    focus_ = nullptr;
    cairo_surface_flush(s);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = s;
}

void NSImage::drawInRect(Rect rect, Rect fromRect, CompositingOperation op, double fraction) const {
    // Without a focused image on this thread there is nowhere to draw; an image without pixels or
    // with an empty size is skipped too, which also guards the divisions below.
    if (tFocusStack.empty() || !surface_ || size_.width <= 0 || size_.height <= 0) return;
    cairo_t* cr = tFocusStack.back();
    // An empty source rectangle stands for the whole image.
    if (fromRect.width() <= 0 || fromRect.height() <= 0) fromRect = Rect(0, 0, size_.width, size_.height);
    // Pixels per point: a surface 32 pixels wide in an image of 16 points gives 2, undone by the 1
    // / px scale below.
    double px = pixelWidth() / size_.width, py = pixelHeight() / size_.height;
    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    // Map the source rectangle (unflipped points) onto the destination with
    // the picture upright.
    cairo_translate(cr, rect.minX(), rect.maxY());
    cairo_scale(cr, rect.width() / fromRect.width(), -rect.height() / fromRect.height());
    // fromRect counts from the bottom, the surface from the top. In an image 20 points high, a
    // source from y = 0 to 5 starts 15 points below the top row.
    cairo_translate(cr, -fromRect.minX(), -(size_.height - fromRect.maxY()));
    cairo_scale(cr, 1 / px, 1 / py);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Filter and extend belong to the pattern that cairo_set_source_surface() just created, so
    // they must be set after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The clip bounds the drawing; padding keeps the edges from fading.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, cairoOperator(op));
    cairo_paint_with_alpha(cr, fraction);
    // Brings back the clip, transform, source and operator, so one drawing does not affect the
    // next.
    cairo_restore(cr);
}

void NSImage::drawAtPoint(Point point, Rect fromRect, CompositingOperation op, double fraction) const {
    // The fallback is resolved here as well, because the destination takes its width and height
    // from the source rectangle.
    Rect from = fromRect.width() > 0 && fromRect.height() > 0 ? fromRect : Rect(0, 0, size_.width, size_.height);
    drawInRect(Rect(point.x, point.y, from.width(), from.height()), from, op, fraction);
}

NSBitmapImageRep::~NSBitmapImageRep() {
    if (surface_) cairo_surface_destroy(surface_);
}
NSBitmapImageRep::NSBitmapImageRep(NSBitmapImageRep&& other) noexcept : surface_(other.surface_) {
    // Leaves the moved-from object without a surface, so the reference is released only once.
    other.surface_ = nullptr;
}

std::optional<NSBitmapImageRep> NSBitmapImageRep::withData(const std::vector<std::uint8_t>& data) {
    try {
        return NSBitmapImageRep(decode(data));
    } catch (const TypedError<ImageDataError>&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> NSBitmapImageRep::representationUsingType(FileType type,
                                                                                   const Properties& properties) const {
    if (!surface_) return std::nullopt;
    return encode(surface_, type, properties);
}

int NSBitmapImageRep::pixelsWide() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int NSBitmapImageRep::pixelsHigh() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

}  // namespace nvk
