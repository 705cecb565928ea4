#pragma once

// Contrast read from screenshot pixels (WCAG relative luminance), and the
// window controls of a host with a hidden title bar against their strip.

#include <memory>
#include <string>
#include <vector>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/GtkHost.h"

namespace nvk::test {

double relativeLuminance(const ui::RGBA& color);
double contrastRatio(const ui::RGBA& a, const ui::RGBA& b);

// What is drawn in a rectangle: the colour most of its pixels have (the
// ground) and the pixel that stands out most from it (the ink).
struct InkOnGround {
    ui::RGBA ground;
    ui::RGBA ink;
    double contrast() const { return contrastRatio(ink, ground); }
};
InkOnGround inkOnGround(const ui::Bitmap& bitmap, int x, int y, int width, int height);

// The close and minimise controls of a host whose title bar is hidden,
// read from a screenshot of the content with its widgets saved at `path`;
// a control that is not there is left out.
struct ControlGlyph {
    std::string kind;  // "close", "minimize"
    InkOnGround pixels;
};
std::vector<ControlGlyph> windowControlGlyphs(ui::GtkHost& host, const std::string& path);

}  // namespace nvk::test
