#pragma once
// Materials: the window's content beneath a view, blurred and tinted
// towards the window background. The presets run from the thinnest to the
// thickest, plus the one headers use. paintMaterialBackdrop draws one
// straight onto a Cairo context, for drawing code outside the display list
// (AppKit views): what the context already holds under `bounds` (user
// space) is read back, blurred and tinted in place.

#include <optional>

#include "nvk/Geometry.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

enum class Material { ultraThin, thin, regular, thick, headerView };
struct MaterialStyle {
    double blurRadius;
    double tintOpacity;
};
MaterialStyle materialStyle(Material material);

// The material a subtree is drawn over, as `background(material)` sets it
// for its content; none elsewhere.
struct BackgroundMaterialKey {
    using Value = std::optional<Material>;
    static Value defaultValue() { return std::nullopt; }
};

void paintMaterialBackdrop(cairo_t* cr, nvk::Rect bounds, Material material, bool dark);

}  // namespace nvk::ui
