/*
 * Draws a checkbox as a button that flips a bound Boolean, in a square or a circular style. The
 * body picks the symbol from the style and the current value, centres it in a larger tap area, and
 * pads the button with the insets. The result passes through the shared accessibility helper,
 * which supplies the spoken label, value and hint.
 */
#include "nvk/CheckboxPart.h"

#include "nvk/AssetTokens.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

namespace {

// The checkbox's texts, looked up by their English keys.
std::string localized(const char* key) { return CustomLocalizedStringKey(key).localizedString(); }

}  // namespace

// Applies trim() to the edges listed in trimmedTapTargetEdges and 0 to the rest, in the order top,
// leading, bottom, trailing. With only the top edge listed the result is {t, 0, 0, 0}.
ui::EdgeInsets CheckboxPart::insets() const {
    using namespace ui;
    const double t = trim();
    const auto& e = trimmedTapTargetEdges;
    return {e.contains(Edge::top) ? t : 0, e.contains(Edge::leading) ? t : 0, e.contains(Edge::bottom) ? t : 0,
            e.contains(Edge::trailing) ? t : 0};
}

// With isRequired unset the label is used alone; otherwise the state is appended, so "Terms" with
// false reads "Terms, Optional" in English.
ui::View checkboxAccessibility(ui::View content, const std::string& label, std::optional<bool> isRequired, bool isChecked) {
    using namespace ui;
    std::string full = label;
    if (isRequired) full += ", " + localized(*isRequired ? "Required" : "Optional");
    return std::move(content) | accessibilityElement({.label = full,
                                                      .value = localized(isChecked ? "Checked" : "Not checked"),
                                                      .hint = localized("Tap to toggle"),
                                                      .isSelected = isChecked});
}

ui::View CheckboxPart::body(ui::ViewContext&) const {
    using namespace ui;
    const bool checked = isChecked.get();
    View symbol;
    auto image = [](View i) {
        return std::move(i) | resizable(EdgeInsets{}, ResizingMode::stretch) | aspectRatio(std::nullopt, ContentMode::fit) |
               foregroundStyle(Assets::Color::QuorREL::Icon::primary());
    };
    if (style == Style::square) {
        symbol = image(checked ? Assets::Image::NorvIK::Symbols::checkboxCheckedFilled()
                               : Assets::Image::NorvIK::Symbols::checkboxUnchecked());
    } else if (checked) {
        symbol = image(Assets::Image::NorvIK::Symbols::checkCircleFilled());
    } else {
        // The unchecked circle is stroked as a shape, not taken from an image, so its line width
        // and inset can be set directly.
        StrokeStyle stroke;
        stroke.lineWidth = circleLineWidth;
        symbol = Circle{}.inset(circleInset).stroke(Assets::Color::QuorREL::Icon::secondary(), stroke);
    }
    // Nested frames keep the parts independent: the symbol has its own size, sits centred in the
    // symbol container, and that is centred in the tap area.
    const double symbolSide = style == Style::square ? squareSymbolSize : circleSymbolSize;
    // The empty animation tied to checked makes the symbol swap at once, even when the change
    // happens inside an animated update.
    View label = ZStack({std::move(symbol) | frame(symbolSide, symbolSide) |
                                 frame(symbolContainerSize, symbolContainerSize) | frame(tapSide(), tapSide())}) |
                 ui::animation(std::nullopt, checked);
    // The closure reads the binding at tap time; toggling the captured checked value could write a
    // stale state.
    auto binding = isChecked;
    return checkboxAccessibility(Button(std::move(label), [binding] { binding.set(!binding.get()); }) | padding(insets()),
                                 localized("Checkbox"), std::nullopt, checked);
}

}  // namespace nvk
