#pragma once
// The AppKit-like colour: components in a colour space (sRGB, device RGB,
// generic grey), a catalogue colour that takes one value per appearance,
// or a pattern colour without components. A catalogue colour resolves
// against the calling thread's current drawing appearance
// (NSAppearance::performAsCurrentDrawingAppearance) whenever it is read.
//
// This platform has no colour management: sRGB, device RGB and calibrated
// RGB share their components, and grey converts to RGB as r = g = b = white.
// Values are immutable and may cross threads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/NSAppearance.h"

namespace nvk {

class NSColor {
public:
    enum class ColorSpace { sRGB, deviceRGB, genericGray, pattern, catalog };

    struct HSBA {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
        double alpha = 1;
    };

    static NSColor sRGB(double red, double green, double blue, double alpha = 1);
    static NSColor deviceRGB(double red, double green, double blue, double alpha = 1);
    static NSColor white(double white, double alpha = 1);
    static NSColor calibratedHSB(double hue, double saturation, double brightness, double alpha = 1);
    // A named catalogue colour with a value for the light and the dark
    // appearance.
    static NSColor dynamic(std::string name, NSColor light, NSColor dark);
    // A colour that paints an image; it has no components.
    static NSColor pattern(std::string name);

    // The system catalogue.
    static NSColor labelColor();
    static NSColor secondaryLabelColor();
    static NSColor tertiaryLabelColor();
    static NSColor quaternaryLabelColor();
    static NSColor textColor();
    static NSColor windowBackgroundColor();
    static NSColor controlAccentColor();
    // Text of links.
    static NSColor linkColor();
    static NSColor separatorColor();
    static NSColor clearColor();
    // A text view's caret and selection when none is set.
    static NSColor textInsertionPointColor();
    static NSColor selectedTextBackgroundColor();

    ColorSpace colorSpace() const { return space_; }
    // Empty unless a catalogue or pattern colour.
    const std::string& name() const { return name_; }

    // The colour converted to an RGB or grey space; none for patterns and
    // for a conversion to pattern or catalogue. Catalogue colours resolve
    // first.
    std::optional<NSColor> usingColorSpace(ColorSpace space) const;
    // The components of the colour's CGColor (resolved): grey and alpha, or
    // red, green, blue and alpha; empty for a pattern.
    std::vector<double> cgColorComponents() const;
    // getHue:saturation:brightness:alpha: of the colour converted to RGB;
    // none for a pattern.
    std::optional<HSBA> hsba() const;
    double alphaComponent() const;
    // The value for the calling thread's current drawing appearance.
    NSColor resolved() const;

    NSColor withAlphaComponent(double alpha) const;

    friend bool operator==(const NSColor& a, const NSColor& b);

private:
    struct Variants;
    NSColor(ColorSpace space, std::vector<double> components, std::string name = {},
            std::shared_ptr<const Variants> variants = nullptr)
        : space_(space), components_(std::move(components)), name_(std::move(name)), variants_(std::move(variants)) {}

    ColorSpace space_;
    std::vector<double> components_;
    std::string name_;
    std::shared_ptr<const Variants> variants_;
};

// HSB <-> RGB on the 0...1 scale of all four.
NSColor::HSBA hsbFromRGB(double red, double green, double blue, double alpha);
void rgbFromHSB(const NSColor::HSBA& hsb, double& red, double& green, double& blue);

}  // namespace nvk
