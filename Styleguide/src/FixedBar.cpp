/*
 * Lays a vertical stack of views along the top or bottom edge of some content, either drawn over
 * it or taking room from its safe area. withFixedBar builds the bar once, with its edge in the
 * environment and its background resolved to a view, then gives it to one of two modifiers while
 * the other gets an empty view.
 */
#include "nvk/FixedBar.h"

#include "nvk/AssetTokens.h"
#include "nvk/BlurredBackground.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

// The alternatives are tried in turn, and a value matching none of them gives an empty view. A
// blurred bar without a tint passes 0, one with a tint passes nullopt.
ui::View FixedBarStackBackground::view() const {
    if (const auto* color = std::get_if<ui::Color>(&value)) return ui::View(*color) | ui::ignoresSafeArea();
    if (const auto* blurred = std::get_if<Blurred>(&value))
        return ui::View(BlurredBarBackground{blurred->tint ? std::nullopt : std::optional<double>(0)}) | ui::ignoresSafeArea();
    if (std::holds_alternative<Opaque>(value))
        return ui::View(Assets::Color::OneOff::mainSurfacePrimary()) | ui::ignoresSafeArea();
    return ui::View();
}

ui::View FixedBarStack(double spacing, std::vector<ui::View> content) {
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = spacing}, std::move(content)) |
           ui::dynamicTypeSize(ui::DynamicTypeSize::xSmall, ui::DynamicTypeSize::xxLarge);
}

ui::View withFixedBar(ui::View content, VerticalEdge edge, FixedBarStackBackground background, bool insetsContent,
                      bool isVisible, double spacing, std::vector<ui::View> bar) {
    // A hidden bar is only faded to opacity 0, so it stays in the view tree.
    ui::View stack = FixedBarStack(spacing, std::move(bar)) | ui::environment<BarEdgeKey>(edge) |
                     ui::background(background.view()) | ui::opacity(isVisible ? 1 : 0);
    const bool top = edge == VerticalEdge::top;
    return std::move(content) | ui::overlay(insetsContent ? ui::View() : stack, top ? ui::Alignment::top : ui::Alignment::bottom) |
           ui::safeAreaInset(top ? ui::Edge::top : ui::Edge::bottom, insetsContent ? stack : ui::View(), ui::Alignment::center, 0);
}

}  // namespace nvk
