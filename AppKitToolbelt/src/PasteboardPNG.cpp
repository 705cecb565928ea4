/*
 * Encodes an ARGB32 Cairo image surface as PNG with libpng, favouring speed over size. The entry
 * point checks the surface and owns the buffers, and encode converts and writes one row at a time,
 * while libpng hands the compressed bytes to writeData. A libpng error jumps back into encode,
 * which then returns false.
 */
#include "PasteboardPNG.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>

namespace nvk {

namespace {

struct Sink {
    std::vector<std::uint8_t>* out;
};

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::exception&) {
        // A C++ exception must not pass through libpng's C frames, so it becomes a libpng error,
        // and encode reports failure.
        png_error(png, "out of memory");
    }
}

// A vector needs no flushing, but the function must exist: given null, libpng would use its
// default, which treats the io pointer as a FILE.
void flushData(png_structp) {}

// Premultiplied native-endian ARGB to straight RGBA bytes.
void unpremultiplyRow(const std::uint32_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint32_t v = in[x], a = v >> 24;
        std::uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        // Opaque pixels need no division and fully transparent ones would divide by zero, so both
        // keep their channels. Adding a / 2 rounds to nearest: a red of 64 at alpha 128 becomes
        // (16320 + 64) / 128 = 128.
        if (a != 0xFF && a != 0) {
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
        }
        // A channel larger than its alpha would exceed a byte: 200 at alpha 100 gives 510, which
        // is held at 255.
        out[0] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
        out[1] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
        out[2] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// Everything with a destructor lives in the caller, so a libpng error's
// long jump back into this function skips none.
bool encode(cairo_surface_t* surface, std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& row) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    Sink sink{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns zero at first; a later libpng error arrives here again with a nonzero value,
    // and the structs are freed. It must come before the first write call that can fail.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &sink, &writeData, &flushData);
    // Copying wants speed more than the last tenth of size: the fastest
    // deflate level with the "up" filter encodes a photograph-like 4K
    // image about seven times faster than the defaults for about a tenth
    // more bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    // Eight bits per channel with alpha must match the four bytes per pixel that unpremultiplyRow
    // produces.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride),
                         row.data(), width);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePasteboardPNG(cairo_surface_t* surface) {
    // The type is tested before the format because only image surfaces have a pixel format to ask
    // for.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return std::nullopt;
    // Cairo requires a flush before the pixels are read directly, so that pending drawing has
    // reached them.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    // One byte per pixel is a starting guess, a quarter of the raw RGBA size; the vector grows if
    // the PNG is larger. The cast comes first so that the product is not computed in int.
    out.reserve(static_cast<std::size_t>(width) * height);
    if (!encode(surface, out, row)) return std::nullopt;
    return out;
}

}  // namespace nvk
