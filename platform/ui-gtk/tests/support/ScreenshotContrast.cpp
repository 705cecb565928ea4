/*
 * Measures how well a drawn glyph stands out from its background. windowControlGlyphs takes a
 * screenshot of a host, finds the titlebar buttons by CSS class and passes each one's bounds to
 * inkOnGround, which separates background from glyph by colour frequency and contrast.
 */
#include "nvk/test/ScreenshotContrast.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace nvk::test {

namespace {
// Depth first, the root included; the first match wins, null when there is none.
GtkWidget* findButtonWithClass(GtkWidget* root, const char* cssClass) {
    if (GTK_IS_BUTTON(root) && gtk_widget_has_css_class(root, cssClass)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findButtonWithClass(child, cssClass)) return found;
    }
    return nullptr;
}
}  // namespace

// Channels run from 0 to 1 and are made linear before weighting; the weights add up to 1, so white
// gives 1 and black 0.
double relativeLuminance(const ui::RGBA& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

// The order of the colours does not matter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21,
// equal colours give 1.
double contrastRatio(const ui::RGBA& a, const ui::RGBA& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour is the ground, the pixel with the highest contrast to it the ink. An
// area of one colour returns that colour as both; an empty one returns the default result.
InkOnGround inkOnGround(const ui::Bitmap& bitmap, int x0, int y0, int width, int height) {
    std::map<std::tuple<long, long, long>, int> counts;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            const ui::RGBA c = bitmap.pixel(x, y);
            // Rounded to 8-bit steps, so equal colours share one count despite floating point
            // noise.
            ++counts[{std::lround(c.red * 255), std::lround(c.green * 255), std::lround(c.blue * 255)}];
        }
    }
    InkOnGround out;
    if (counts.empty()) return out;
    const auto most =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [r, g, b] = most->first;
    out.ground = {r / 255.0, g / 255.0, b / 255.0, 1};
    out.ink = out.ground;
    double best = 1;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            const ui::RGBA c = bitmap.pixel(x, y);
            if (const double k = contrastRatio(c, out.ground); k > best) {
                best = k;
                out.ink = c;
            }
        }
    }
    return out;
}

// The screenshot is written to path and read back. Buttons that are missing or unmapped are left
// out, so the result may be shorter than the list of kinds, or empty.
std::vector<ControlGlyph> windowControlGlyphs(ui::GtkHost& host, const std::string& path) {
    std::vector<ControlGlyph> out;
    GtkWidget* strip = host.titlebarControls();
    if (!strip) return out;
    host.saveScreenshot(path, true);
    auto shot = ui::Bitmap::readPNG(path);
    if (!shot) return out;
    for (const char* kind : {"close", "minimize"}) {
        GtkWidget* button = findButtonWithClass(strip, kind);
        graphene_rect_t b;
        if (!button || !gtk_widget_get_mapped(button) || !gtk_widget_compute_bounds(button, host.drawingArea(), &b))
            continue;
        out.push_back({kind, inkOnGround(*shot, int(b.origin.x), int(b.origin.y), int(b.size.width), int(b.size.height))});
    }
    return out;
}

}  // namespace nvk::test
