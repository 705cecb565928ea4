/*
 * Holds a cairo image surface and a scale as a shared bitmap, created blank, wrapped around an
 * existing surface or read from PNG. Each bitmap owns one reference to its surface and gives it up
 * on destruction. Pixel reads return colour with the alpha divided out, and PNG output is encoded
 * in memory first, whether it ends up in a file or not.
 */
#include "nvk/ui/Bitmap.h"

#include "SurfaceCopy.h"

#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nvk/Error.h"

namespace nvk::ui {

namespace {
constexpr const char* kDomain = "nvk.ui.Bitmap";

// Cairo reports failure through an error surface, not null. No Bitmap owns the surface yet, so it
// is destroyed here before the throw.
void check(cairo_surface_t* s, const std::string& what) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string message = what + ": " + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        throw Error(kDomain, 1, message);
    }
}

struct ReadCursor {
    const std::vector<std::uint8_t>* data;
    std::size_t offset;
};
}  // namespace

std::shared_ptr<Bitmap> Bitmap::create(int w, int h, double scale) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
    check(s, "cannot create bitmap");
    return std::shared_ptr<Bitmap>(new Bitmap(s, scale));
}

std::shared_ptr<Bitmap> Bitmap::wrap(cairo_surface_t* surface, double scale, std::shared_ptr<const void> owner) {
    // The extra reference balances the destructor's destroy, leaving the caller's own reference
    // untouched.
    auto b = std::shared_ptr<Bitmap>(new Bitmap(cairo_surface_reference(surface), scale));
    b->owner_ = std::move(owner);
    return b;
}

std::shared_ptr<Bitmap> Bitmap::readPNG(const std::string& path, double scale) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    check(s, "cannot read PNG " + path);
    return std::shared_ptr<Bitmap>(new Bitmap(s, scale));
}

std::shared_ptr<Bitmap> Bitmap::decodePNG(const std::vector<std::uint8_t>& data, double scale) {
    ReadCursor cursor{&data, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* c = static_cast<ReadCursor*>(closure);
            // Truncated data ends up as an error surface, which check turns into an Error: a
            // request for 8 bytes with 5 left copies nothing.
            if (c->offset + length > c->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, c->data->data() + c->offset, length);
            c->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &cursor);
    check(s, "cannot decode PNG");
    return std::shared_ptr<Bitmap>(new Bitmap(s, scale));
}

// The body runs before members are destroyed, so owner_ outlasts this reference to the surface.
Bitmap::~Bitmap() { cairo_surface_destroy(surface_); }

int Bitmap::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Bitmap::pixelHeight() const { return cairo_image_surface_get_height(surface_); }
Size Bitmap::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

RGBA Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {0, 0, 0, 0};
    std::uint32_t v = 0;
    if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32) {
        // Cairo may hold back drawing, so it must be flushed before the memory is read directly.
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        std::memcpy(&v, row + 4 * x, 4);
    } else {
        // A wrapped surface in another format: the pixel drawn as ARGB32.
        cairo_surface_t* one = detail::argb32Copy(surface_, x, y, 1, 1);
        if (const unsigned char* data = cairo_image_surface_get_data(one)) std::memcpy(&v, data, 4);
        cairo_surface_destroy(one);
    }
    double a = ((v >> 24) & 0xFF) / 255.0;
    if (a == 0) return {0, 0, 0, 0};
    // Cairo stores colour multiplied by alpha: 0x80400000 has alpha 128 and red 64, which gives
    // red 0.5. The cap holds channels stored above their alpha to 1.
    auto channel = [&](int shift) { return std::min(1.0, ((v >> shift) & 0xFF) / 255.0 / a); };
    return {channel(16), channel(8), channel(0), a};
}

RGBA Bitmap::pixelAt(Point p) const {
    // A plain cast would round -0.4 to 0 and hit the first column; floor gives -1, which reads as
    // transparent.
    return pixel(static_cast<int>(std::floor(p.x * scale_)), static_cast<int>(std::floor(p.y * scale_)));
}

void Bitmap::writePNG(const std::string& path) const {
    // Written through stdio so that a failure says why (cairo's own writer
    // reports only "error while writing to output stream").
    const auto png = pngData();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw Error(kDomain, 2, "cannot write PNG " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Saved at once, because fclose can overwrite errno.
    const int writeError = errno;
    // fclose stands first so that the file is closed after a short write too. It also flushes the
    // buffer, so a full disk may show up only here.
    if (std::fclose(file) != 0 || !written) {
        throw Error(kDomain, 2, "cannot write PNG " + path + ": " + std::strerror(written ? errno : writeError));
    }
}

std::vector<std::uint8_t> Bitmap::pngData() const {
    std::vector<std::uint8_t> out;
    cairo_surface_flush(surface_);
    cairo_surface_write_to_png_stream(
        surface_,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

}  // namespace nvk::ui
