#pragma once
// A strip of views pinned to the top or bottom edge of a view: stacked
// leading-aligned, over a background that reaches into the safe area,
// telling its views their edge (BarEdgeKey), and placed either as a
// safe-area inset (the content makes room) or as an overlay (the content
// runs underneath). A hidden bar fades in place and keeps its room.

#include <variant>
#include <vector>

#include "nvk/AppearanceModifiers.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

// VerticalEdge and BarEdgeKey (EnvironmentValues.barEdge) come from the
// appearance modifiers.

struct FixedBarStackBackground {
    struct Blurred {
        bool tint = true;
    };
    struct Opaque {};
    struct Clear {};
    std::variant<ui::Color, Blurred, Opaque, Clear> value = Blurred{};

    static FixedBarStackBackground color(ui::Color c) { return {c}; }
    static FixedBarStackBackground blurred(bool tint) { return {Blurred{tint}}; }
    static FixedBarStackBackground opaque() { return {Opaque{}}; }
    static FixedBarStackBackground clear() { return {Clear{}}; }
    ui::View view() const;
};

// Leading-aligned, `spacing` apart, text no larger than xxLarge.
ui::View FixedBarStack(double spacing, std::vector<ui::View> content);

ui::View withFixedBar(ui::View content, VerticalEdge edge, FixedBarStackBackground background, bool insetsContent,
                      bool isVisible, double spacing, std::vector<ui::View> bar);
inline auto fixedBar(VerticalEdge edge, FixedBarStackBackground background, bool insetsContent, bool isVisible,
                     double spacing, std::vector<ui::View> bar) {
    return ui::decorator([=](ui::View c) {
        return withFixedBar(std::move(c), edge, background, insetsContent, isVisible, spacing, bar);
    });
}

}  // namespace nvk
