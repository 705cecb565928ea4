#pragma once
// The design system's checkbox: a button that flips a Boolean binding and
// draws a square or a circle symbol in a 24-point container inside a tap
// area of at least 44 points; the caller may take the extra tap area out
// of the layout on chosen edges. One accessibility element: "Checkbox",
// "Checked"/"Not checked", "Tap to toggle", selected only when checked.

#include <optional>
#include <string>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct CheckboxPart {
    enum class Style { square, circle };

    ui::Binding<bool> isChecked;
    ui::EdgeSet trimmedTapTargetEdges;
    Style style = Style::square;

    // Base values of the scaled metrics (relative to body; the platform
    // has no text-size setting, so they are the values used).
    double squareSymbolSize = 20;
    double circleSymbolSize = 22;
    double circleLineWidth = 1.5;
    double circleInset = 0.75;
    double symbolContainerSize = 24;
    double scaledSymbolTapAreaSize = 44;

    // The tap side: never below 44.
    double tapSide() const { return scaledSymbolTapAreaSize <= 44 ? 44 : scaledSymbolTapAreaSize; }
    // The (negative) padding on each trimmed edge.
    double trim() const { return (tapSide() - symbolContainerSize) * -0.5; }
    ui::EdgeInsets insets() const;

    ui::View body(ui::ViewContext& ctx) const;
};

// One element ignoring its children: the label (with ", Required" or
// ", Optional" when told), the checked value, the hint, and the selected
// trait when checked.
ui::View checkboxAccessibility(ui::View content, const std::string& label, std::optional<bool> isRequired, bool isChecked);

}  // namespace nvk
