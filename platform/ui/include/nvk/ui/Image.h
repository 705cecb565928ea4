#pragma once
// Images: a bitmap drawn at its point size, or stretched to the space
// offered once made resizable:  Image(icon) | resizable() | frame(64, 64)
//
// A template image draws only its alpha, in the foreground style. With cap
// insets, resizable keeps the corners at their size, stretches the edges
// along one axis and the centre along both (or repeats them at the image's
// own scale, in the tile mode). Symbols (`Image(systemName)`)
// are square, as tall as the environment's font size, and drawn in the
// symbol rendering mode: monochrome (the foreground style; knockout layers
// cut out), hierarchical (primary, secondary and tertiary layers at full,
// half and quarter opacity of it), palette (one colour per layer, from
// `symbolPalette`) or multicolour (the symbol's own colours).

#include <memory>
#include <string>
#include <vector>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class TemplateRenderingMode { original, template_ };
enum class ResizingMode { stretch, tile };
enum class SymbolRenderingMode { monochrome, hierarchical, palette, multicolor };
using Interpolation = draw::Interpolation;

View Image(std::shared_ptr<const Bitmap> bitmap);
// A symbol of the project's set; an empty view for an unknown name.
View Image(std::string systemName);

// On an Image: stretch to the offered size. Other views are unchanged.
View makeResizable(View image);
View makeResizable(View image, EdgeInsets capInsets, ResizingMode mode);
View withRenderingMode(View image, TemplateRenderingMode mode);
View withInterpolation(View image, Interpolation interpolation);
inline auto resizable() {
    return decorator([](View v) { return makeResizable(std::move(v)); });
}
inline auto resizable(EdgeInsets capInsets, ResizingMode mode = ResizingMode::stretch) {
    return decorator([=](View v) { return makeResizable(std::move(v), capInsets, mode); });
}
inline auto renderingMode(TemplateRenderingMode mode) {
    return decorator([mode](View v) { return withRenderingMode(std::move(v), mode); });
}
inline auto interpolation(Interpolation i) {
    return decorator([i](View v) { return withInterpolation(std::move(v), i); });
}

struct SymbolRenderingModeKey {
    using Value = SymbolRenderingMode;
    static Value defaultValue() { return SymbolRenderingMode::monochrome; }
};
// The layer colours of the palette mode, primary first; a missing one
// repeats the last given.
struct SymbolPaletteKey {
    using Value = std::vector<Color>;
    static Value defaultValue() { return {}; }
};
View withSymbolRenderingMode(View content, SymbolRenderingMode mode);
View withSymbolPalette(View content, std::vector<Color> colors);
inline auto symbolRenderingMode(SymbolRenderingMode mode) {
    return decorator([mode](View v) { return withSymbolRenderingMode(std::move(v), mode); });
}
// Palette colours; also switches the symbols below to the palette mode.
inline auto symbolPalette(std::vector<Color> colors) {
    return decorator([c = std::move(colors)](View v) { return withSymbolPalette(std::move(v), c); });
}

}  // namespace nvk::ui
