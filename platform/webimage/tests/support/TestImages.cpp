/*
 * Encodes small pictures in memory for tests, as PNG through cairo, as JPEG through gdk-pixbuf,
 * and as PNG through libpng where the caller picks depth, colour type and interlacing. Each
 * generator creates its library objects, encodes into a byte vector, frees the objects and returns
 * the vector, so callers own plain bytes and no state lasts between calls. The two PNG generators
 * hand the vector's address to their library, whose write callback appends each piece of output to
 * it.
 */
#include "TestImages.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <string>

namespace nvk::test {

namespace {
// Cairo calls this repeatedly with consecutive pieces of the file. The closure is the vector in
// pngImage, and any status but success would stop the writing.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

// At width 40 columns 0 to 19 get the left colour and 20 to 39 the right. An odd width puts the
// boundary inside the middle column, which then blends both.
std::vector<std::uint8_t> pngImage(int width, int height, TestRGB left, TestRGB right) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, left.r / 255.0, left.g / 255.0, left.b / 255.0);
    cairo_rectangle(cr, 0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, right.r / 255.0, right.g / 255.0, right.b / 255.0);
    cairo_rectangle(cr, width / 2.0, 0, width - width / 2.0, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> out;
    cairo_surface_write_to_png_stream(s, append, &out);
    cairo_surface_destroy(s);
    return out;
}

std::vector<std::uint8_t> jpegImage(int width, int height, int quality) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so the offset uses the stride and not width × 3: five pixels
            // take 15 bytes, but the next row can start at 16.
            guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
            p[0] = static_cast<guchar>(255 * x / width);
            p[1] = static_cast<guchar>(255 * y / height);
            p[2] = 128;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    std::string q = std::to_string(quality);
    // The options are name and value strings closed by a null pointer. The buffer comes from GLib,
    // so it is copied and then released with g_free.
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", q.c_str(), nullptr);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

namespace {
void appendPNG(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Has to exist though it does nothing: given null, libpng would use its default flush, which
// treats the vector's pointer as a FILE.
void flushPNG(png_structp) {}
}  // namespace

// The callback returns a level from 0 to 255, or an index from 0 to 3 for palette images. A null
// callback leaves every row zero.
std::vector<std::uint8_t> libpngImage(const TestPNGFormat& format, std::uint8_t (*pixel)(std::uint32_t, std::uint32_t)) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPNG, flushPNG);
    // Raises libpng's own limit on each side to the largest value the format allows.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, format.width, format.height, format.bitDepth, format.colorType,
                 format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (format.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        png_set_PLTE(png, info, palette, 4);
        // Gives alpha to the first two entries only: red is opaque and green fully transparent,
        // while entries without a value count as opaque.
        png_byte alpha[2] = {255, 0};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    const int channels = format.colorType == PNG_COLOR_TYPE_RGB         ? 3
                         : format.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : format.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    const std::size_t bits = static_cast<std::size_t>(format.width) * channels * format.bitDepth;
    // Rounded up to whole bytes: 10 one-bit pixels need 2.
    std::vector<png_byte> row((bits + 7) / 8);
    const unsigned maxValue = (1u << format.bitDepth) - 1;
    // Interlacing takes seven passes. Each is given all the full rows, and libpng picks out the
    // pixels that belong to it.
    const int passes = format.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < format.height; ++y) {
            // The row is reused and shallow samples are OR-ed in, so bits of the previous row
            // would otherwise remain.
            std::fill(row.begin(), row.end(), png_byte{0});
            for (std::uint32_t x = 0; pixel && x < format.width; ++x) {
                unsigned v = pixel(x, y);
                // Scales to the depth, rounding down: 128 becomes 7 at four bits and 32896 at
                // sixteen. Palette indices must not be scaled.
                if (format.colorType != PNG_COLOR_TYPE_PALETTE) v = v * maxValue / 255;
                for (int c = 0; c < channels; ++c) {
                    std::size_t at = (static_cast<std::size_t>(x) * channels + c) * format.bitDepth;
                    if (format.bitDepth == 16) {
                        // PNG stores sixteen-bit samples with the high byte first.
                        row[at / 8] = static_cast<png_byte>(v >> 8);
                        row[at / 8 + 1] = static_cast<png_byte>(v);
                    } else if (format.bitDepth == 8) {
                        row[at / 8] = static_cast<png_byte>(v);
                    } else {
                        // The first pixel takes the highest bits. At depth 2, pixel 1 starts at
                        // bit 2 and is shifted by 8 - 2 - 2 = 4.
                        row[at / 8] |= static_cast<png_byte>(v << (8 - format.bitDepth - at % 8));
                    }
                }
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace nvk::test
