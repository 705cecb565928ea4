/*
 * Draws a material background with cairo, choosing between a flat selection colour, the window
 * background and a painted backdrop. The setters request a redraw only when their value really
 * changes, and drawRect then reads material, blending mode, state and emphasis together.
 */
#include "nvk/NSVisualEffectView.h"

#include "nvk/NSWindow.h"
#include "nvk/ui/MaterialBackdrop.h"

#include <cairo.h>

namespace nvk {

namespace {

using Material = NSVisualEffectView::Material;

// The view layer's preset closest to each material.
ui::Material presetFor(Material m) {
    switch (m) {
    case Material::titlebar:
    case Material::headerView: return ui::Material::headerView;
    case Material::sidebar:
    case Material::underWindowBackground: return ui::Material::thin;
    case Material::menu:
    case Material::sheet:
    case Material::windowBackground:
    case Material::fullScreenUI:
    case Material::toolTip:
    case Material::contentBackground: return ui::Material::thick;
    // Materials not listed fall back to regular. The selection material doesn't get this far,
    // since drawRect handles it and returns first.
    default: return ui::Material::regular;
    }
}

void fill(cairo_t* cr, Rect r, const NSColor& color) {
    auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    // A colour with no sRGB form, or with fewer than four components, paints nothing.
    if (!rgb) return;
    auto k = rgb->cgColorComponents();
    if (k.size() < 4) return;
    cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr);
}

}  // namespace

std::shared_ptr<NSVisualEffectView> NSVisualEffectView::make(Rect frame) {
    return std::make_shared<NSVisualEffectView>(frame);
}

void NSVisualEffectView::setMaterial(Material material) {
    if (material == material_) return;
    material_ = material;
    setNeedsDisplay(true);
}

void NSVisualEffectView::setBlendingMode(BlendingMode mode) {
    if (mode == blending_) return;
    blending_ = mode;
    setNeedsDisplay(true);
}

void NSVisualEffectView::setState(State state) {
    if (state == state_) return;
    state_ = state;
    setNeedsDisplay(true);
}

void NSVisualEffectView::setEmphasized(bool emphasized) {
    if (emphasized == emphasized_) return;
    emphasized_ = emphasized;
    setNeedsDisplay(true);
}

bool NSVisualEffectView::isActive() const {
    switch (state_) {
    case State::active: return true;
    case State::inactive: return false;
    case State::followsWindowActiveState: break;
    }
    auto w = window();
    // When following the window, a view outside a window counts as active.
    return !w || w->isKeyWindow();
}

void NSVisualEffectView::drawRect(Rect) {
    cairo_t* cr = NSGraphicsContext::currentContext();
    if (!cr) return;
    const Rect b = bounds();
    if (material_ == Material::selection) {
        // A selection ignores state and blending mode; emphasis alone picks the colour. The two
        // greys are 220/255 and 70/255.
        fill(cr, b, emphasized_ ? NSColor::controlAccentColor()
                                : NSColor::dynamic("unemphasizedSelectedContentBackgroundColor",
                                                   NSColor::sRGB(0.8627451, 0.8627451, 0.8627451),
                                                   NSColor::sRGB(0.2745098, 0.2745098, 0.2745098)));
        return;
    }
    // Inactive views stop after the plain background. Active ones blending behind the window get
    // the background with the backdrop over it, and other active ones get the backdrop straight
    // over what is already drawn.
    if (!isActive() || blending_ == BlendingMode::behindWindow) fill(cr, b, NSColor::windowBackgroundColor());
    if (!isActive()) return;
    ui::paintMaterialBackdrop(cr, b, presetFor(material_), effectiveAppearance().isDarkAppearance());
}

}  // namespace nvk
