/*
 * Takes pictures of the whole X screen with the external import program and counts the pixels that
 * differ between two of them.
 */
#include "nvk/test/ScreenPicture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace nvk::test {

bool screenPictureAvailable() {
    char* path = g_find_program_in_path("import");
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

// Blocks until import ends. Null when it cannot start, fails or leaves no readable image;
// otherwise the caller owns the pixbuf's reference.
GdkPixbuf* screenPicture(const std::string& path) {
    std::vector<std::string> args = {"import", "-window", "root", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr) ||
        !g_spawn_check_wait_status(status, nullptr))
        return nullptr;
    return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

int differingPixels(GdkPixbuf* a, GdkPixbuf* b, const ui::Rect& area, std::optional<ui::Rect> except) {
    // The area is clipped to the size both pictures share, so neither is read past its end.
    // Channel counts and row strides are kept apart, as they may differ.
    const int w = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
    const int h = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
    const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
    const int sa = gdk_pixbuf_get_rowstride(a), sb = gdk_pixbuf_get_rowstride(b);
    const guchar* pa = gdk_pixbuf_read_pixels(a);
    const guchar* pb = gdk_pixbuf_read_pixels(b);
    int n = 0;
    for (int y = std::max(0, static_cast<int>(area.minY())); y < std::min(h, static_cast<int>(area.maxY())); ++y)
        for (int x = std::max(0, static_cast<int>(area.minX())); x < std::min(w, static_cast<int>(area.maxX())); ++x) {
            // Tested at the pixel's centre, so a pixel on the edge belongs to the side that holds
            // its middle.
            if (except && except->contains({x + 0.5, y + 0.5})) continue;
            const guchar* p = pa + y * sa + x * na;
            const guchar* q = pb + y * sb + x * nb;
            // Red, green and blue differences are summed: 10 + 10 + 10 = 30 still counts as equal,
            // 31 does not. Alpha is ignored.
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30 ? 1 : 0;
        }
    return n;
}

}  // namespace nvk::test
