/*
 * Lets several single-line texts shrink together to one common scale. Each text measures itself at
 * its ideal size and reports a factor as a preference. The container stores the value that arrives
 * and hands it back through the environment, where each text turns it into its point size. The
 * texts must therefore sit inside the container to share a scale.
 */
#include "nvk/EqualFontScale.h"

#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Preferences.h"

namespace nvk {

namespace {

ui::Font regularOf(double pointSize) {
    return uiFont(NorvIKFont::size(pointSize, Font::Weight::regular(), NorvIKFont::SizeDesign::defaultDesign()));
}

struct EqualFontScaleModifier {
    double idealFontSize;
    double minimumFontSize;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        const double scale = ctx.environment<EqualFontScaleKey>();
        const double ideal = idealFontSize;
        // Measured at the ideal size alone, so the factor never depends on
        // itself and the layout settles after one update.
        ui::View copy = content | ui::lineLimit(1) | ui::allowsTightening(true) | ui::font(regularOf(ideal));
        // The outer reader gives the available width. The hidden copy keeps its natural width
        // through fixedSize, and the reader behind it takes that size, so a 100-point text in an
        // 80-point space passes 80 and 100 to the factor.
        auto measure = ui::GeometryReader([copy](const ui::GeometryProxy& available) {
            const double width = available.size.width;
            auto natural = ui::GeometryReader([width](const ui::GeometryProxy& text) {
                return ui::View(ui::Color::clear) |
                       ui::preference<EqualFontScalePreferenceKey>(equalFontScaleFactor(width, text.size.width));
            });
            return copy | ui::fixedSize() | ui::hidden() | ui::background(natural);
        });
        // The unlimited frame goes before the background, so the outer reader measures the whole
        // offered width and not just the scaled text.
        return std::move(content) | ui::lineLimit(1) | ui::allowsTightening(true) |
               ui::font(regularOf(equalFontScalePointSize(idealFontSize, minimumFontSize, scale))) |
               ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity}) | ui::background(measure);
    }
};

struct EqualFontScaleContainerModifier {
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // Starts at 1, so the first pass uses a factor of 1 until a measurement arrives.
        auto fontScale = ctx.state(1.0);
        return std::move(content) | ui::environment<EqualFontScaleKey>(fontScale.get()) |
               ui::onPreferenceChange<EqualFontScalePreferenceKey>([fontScale](double v) { fontScale.set(v); });
    }
};

}  // namespace

// The text style is accepted but has no effect on the result.
ui::View equalFontScale(ui::View content, double idealFontSize, double minimumFontSize, Font::TextStyle) {
    return std::move(content) | EqualFontScaleModifier{idealFontSize, minimumFontSize};
}

ui::View equalFontScaleContainer(ui::View content) { return std::move(content) | EqualFontScaleContainerModifier{}; }

}  // namespace nvk
