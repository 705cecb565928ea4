#pragma once
// Declarative font vocabulary to AppKit fonts and back: text styles,
// weights and system designs; preferred fonts with weight, design and
// symbolic traits; monospaced variants; a font's weight. Pure functions of
// their arguments and the font model; nothing is cached. Appearance
// arguments are accepted and ignored: fonts do not vary by appearance here.

#include "nvk/Font.h"
#include "nvk/NSAppearance.h"
#include "nvk/NSFont.h"

#include <functional>
#include <optional>

namespace nvk {

NSFont::TextStyle textStyleFromFontTextStyle(Font::TextStyle style);
Font::TextStyle fontTextStyleFromTextStyle(const NSFont::TextStyle& style);
NSFont::Weight weightFromFontWeight(Font::Weight weight);
Font::Weight fontWeightFromWeight(NSFont::Weight weight);
NSFontDescriptor::SystemDesign systemDesignFromFontDesign(Font::Design design);

NSFont preferredFont(const NSFont::TextStyle& style, const NSAppearance* compatibleWith = nullptr);
NSFontDescriptor preferredFontDescriptor(const NSFont::TextStyle& style, const NSAppearance* compatibleWith = nullptr);

// The text style's preferred descriptor, with the weight trait when given,
// the design unless it is the default one (kept when the platform has no
// face for it), the symbolic traits when non-zero, made into a font at the
// style's size; the plain preferred font when no font results.
NSFont preferredFont(const NSFont::TextStyle& style, std::optional<NSFont::Weight> weight,
                     std::optional<NSFontDescriptor::SystemDesign> design, NSFontDescriptor::SymbolicTraits traits,
                     const NSAppearance* appearance = nullptr);

// The monospaced system font of weight at the style's preferred size.
NSFont preferredMonospacedFont(const NSFont::TextStyle& style, NSFont::Weight weight);
// The font re-made with the monospace trait added to its own traits at its
// size; the font itself when that cannot be made.
NSFont addingMonospaceTrait(const NSFont& font);

// The weight entry of the font's traits attribute; regular when absent.
NSFont::Weight fontWeight(const NSFont& font);
bool isMonospaced(const NSFontDescriptor& descriptor);
// The descriptor for the symbolic-trait set holding the monospace trait alone.
NSFontDescriptor withMonospaceTrait(const NSFontDescriptor& descriptor);

namespace detail {
using FontMaker = std::function<std::optional<NSFont>(const NSFontDescriptor&, double size)>;
// preferredFont with the font-making step given, so the fallback can be exercised.
NSFont preferredFont(const NSFont::TextStyle& style, std::optional<NSFont::Weight> weight,
                     std::optional<NSFontDescriptor::SystemDesign> design, NSFontDescriptor::SymbolicTraits traits,
                     const FontMaker& makeFont);
}  // namespace detail

}  // namespace nvk
