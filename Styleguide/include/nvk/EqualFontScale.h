#pragma once
// Side-by-side single-line texts that keep one font size: each text
// measures how much it must shrink to fit (with a 5 % margin) at its ideal
// size and reports that upward; the container keeps the smallest factor and
// hands it down, and every text renders at ideal size times the factor, but
// never below its own minimum. A text outside any container reads 1. A
// text still too wide at its minimum (one line) may tighten its letter
// spacing a little before it truncates.

#include <algorithm>
#include <cmath>

#include "nvk/Font.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk {

struct EqualFontScaleKey {
    using Value = double;
    static Value defaultValue() { return 1.0; }
};

// The factor a text reports: 0.95 × available / natural when the space has
// a width and is narrower than the text, else 1.
inline double equalFontScaleFactor(double availableWidth, double naturalWidth) {
    if (availableWidth > 0 && availableWidth < naturalWidth) return 0.95 * availableWidth / naturalWidth;
    return 1.0;
}

struct EqualFontScalePreferenceKey {
    using Value = double;
    static Value defaultValue() { return 1.0; }
    // The smaller of the two (a next value that is not a number is
    // ignored), brought into 0...1.
    template <class Next>
    static void reduce(Value& value, Next&& next) {
        const double n = next();
        if (!std::isnan(n)) value = std::min(value, n);
        value = std::clamp(value, 0.0, 1.0);
    }
};

// The point size a text renders at.
inline double equalFontScalePointSize(double idealFontSize, double minimumFontSize, double fontScale) {
    return std::max(minimumFontSize, idealFontSize * fontScale);
}

// The text's side; the ideal size scales with the text style (the platform
// keeps no text-size setting, so it stays as given).
ui::View equalFontScale(ui::View content, double idealFontSize, double minimumFontSize, Font::TextStyle relativeTo);
// The common ancestor's side.
ui::View equalFontScaleContainer(ui::View content);

}  // namespace nvk
