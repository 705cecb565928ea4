#pragma once
// A Core Image colour: red, green, blue and alpha in sRGB (this platform
// has no other colour space for images). Made from an AppKit colour as the
// platform's failable initializer does: a catalogue colour resolves against
// the calling thread's drawing appearance, grey becomes r = g = b; a
// pattern colour gives none. Values; any thread.

#include "nvk/NSColor.h"

#include <optional>

namespace nvk {

struct CIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static std::optional<CIColor> withColor(const NSColor& color);

    friend bool operator==(const CIColor&, const CIColor&) = default;
};

}  // namespace nvk
