#include "TestImages.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace nvk::test {

namespace {
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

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
            guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
            p[0] = static_cast<guchar>(255 * x / width);
            p[1] = static_cast<guchar>(255 * y / height);
            p[2] = 128;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    std::string q = std::to_string(quality);
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", q.c_str(), nullptr);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

}  // namespace nvk::test
