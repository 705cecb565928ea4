#pragma once
// The design system's fonts in the view layer: the conversion from the
// declarative font vocabulary (nvk::Font, what NorvIKFont::font() gives) to
// the font a Text draws with (nvk::ui::Font), and the view modifier
//     Text("Title") | font(NorvIKFont::size(14, Font::Weight::bold(), NorvIKFont::SizeDesign::defaultDesign()))
// Pure functions; the family is left to the environment.

#include "nvk/Font.h"
#include "nvk/NorvIKFont.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"

namespace nvk {

// The nearest of the nine named weights (ultraLight -0.8 = 100 ... black
// 0.62 = 900); values between two named weights go to the nearer one.
ui::FontWeight uiFontWeight(Font::Weight weight);
ui::FontDesign uiFontDesign(Font::Design design);
// Size and weight of a text style come from the text-size table unless the
// font overrides the weight; the monospaced modifier wins over the design,
// and the monospaced-digit modifier gives the view font tabular figures.
ui::Font uiFont(const Font& font);
inline ui::Font uiFont(const NorvIKFont& font) { return uiFont(font.font()); }

// Sets the environment's font for the subtree.
inline auto font(const NorvIKFont& norvIKFont) { return ui::font(uiFont(norvIKFont)); }
inline auto font(const Font& font) { return ui::font(uiFont(font)); }

}  // namespace nvk
