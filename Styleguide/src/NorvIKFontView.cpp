/*
 * Converts the library's font description to the font type of the view layer, settling size,
 * weight and design into concrete values. A text style takes its size and weight from the AppKit
 * metrics, and an explicit weight then overrides the second.
 */
#include "nvk/NorvIKFontView.h"

#include "nvk/PlatformFonts.h"

#include <array>
#include <cmath>
#include <utility>

namespace nvk {

ui::FontWeight uiFontWeight(Font::Weight weight) {
    static constexpr std::array<std::pair<double, ui::FontWeight>, 9> kWeights{{
        {-0.8, ui::FontWeight::ultraLight},
        {-0.6, ui::FontWeight::thin},
        {-0.4, ui::FontWeight::light},
        {0.0, ui::FontWeight::regular},
        {0.23, ui::FontWeight::medium},
        {0.3, ui::FontWeight::semibold},
        {0.4, ui::FontWeight::bold},
        {0.56, ui::FontWeight::heavy},
        {0.62, ui::FontWeight::black},
    }};
    auto best = kWeights[0];
    for (const auto& entry : kWeights) {
        // The strict comparison lets the earlier, lighter entry win a tie. For 0.25 the distances
        // are 0.02 to medium and 0.05 to semibold, so medium is chosen; a value beyond either end
        // takes the outermost entry.
        if (std::abs(entry.first - weight.value) < std::abs(best.first - weight.value)) best = entry;
    }
    return best.second;
}

ui::FontDesign uiFontDesign(Font::Design design) {
    switch (design) {
        case Font::Design::standard: return ui::FontDesign::standard;
        case Font::Design::serif: return ui::FontDesign::serif;
        case Font::Design::rounded: return ui::FontDesign::rounded;
        case Font::Design::monospaced: return ui::FontDesign::monospaced;
    }
    return ui::FontDesign::standard;
}

ui::Font uiFont(const Font& font) {
    double size = 0;
    Font::Weight weight = Font::Weight::regular();
    if (const auto* pointSize = std::get_if<double>(&font.base)) {
        size = *pointSize;
    } else {
        const auto metrics = NSFont::textStyleMetrics(textStyleFromFontTextStyle(std::get<Font::TextStyle>(font.base)));
        size = metrics.pointSize;
        weight = fontWeightFromWeight(metrics.weight);
    }
    // Has to follow the branch above, which may have put in the weight of the text style.
    if (font.weight) weight = *font.weight;
    // The monospaced flag wins over a design; a font with neither gets the standard one.
    const auto design = font.monospaced ? ui::FontDesign::monospaced : uiFontDesign(font.design.value_or(Font::Design::standard));
    auto result = ui::Font::system(size, uiFontWeight(weight), design);
    return font.monospacedDigit ? result.monospacedDigit() : result;
}

}  // namespace nvk
