/*
 * Builds a card as a leading-aligned column: a header row, the caller's content and, when
 * configured, an outline button. The finished column is then padded, filled, masked to rounded
 * corners, shadowed and outlined. A tap anywhere on the card runs the same action as the button.
 * The colour scheme and the size classes from the environment pick the border colour, the shadow
 * strength and the width limit.
 */
#include "nvk/CardComponent.h"

#include "nvk/AssetTokens.h"
#include "nvk/BannerLayout.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/SheetButtonStyle.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

ui::View CardComponent::body(ui::ViewContext& ctx) const {
    const bool dark = ctx.colorScheme() == ui::ColorScheme::dark;
    // True only for compact width with non-compact height; when both classes are compact the card
    // still gets the width limit.
    const bool narrowPortrait = isCompact(ctx.environment<HorizontalSizeClassKey>()) &&
                                !isCompact(ctx.environment<VerticalSizeClassKey>());
    std::vector<ui::View> rows;
    rows.push_back(ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = 8},
                              {headerConfiguration.icon | ui::foregroundStyle(headerConfiguration.iconColor) |
                                   ui::accessibilityHidden(true),
                               ui::Text(headerConfiguration.title) |
                                   font(fontWithOverrides(NorvIKFont::subheadline(), Font::Weight::medium(), Font::Design::standard)) |
                                   ui::foregroundStyle(Assets::Color::QuorREL::Text::primary())}) |
                   ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading}) |
                   ui::padding(ui::EdgeInsets{0, 0, 16, 0}));
    rows.push_back(content);
    if (buttonConfiguration)
        rows.push_back(ui::Button(buttonConfiguration->title, buttonConfiguration->action) |
                       ui::buttonStyle(std::make_shared<SheetButtonStyle>(
                           SheetButtonRole::outline, true, SheetButtonSize::Regular{{}, NorvIKFont::headline()},
                           ui::FontWeight::medium, false)) | ui::padding(ui::EdgeInsets{20, 0, 4, 0}));
    // Copied out of the configuration so the tap closure owns its action. Without a button it is
    // empty, and the handler's check turns the tap into a no-op.
    auto action = buttonConfiguration ? buttonConfiguration->action : std::function<void()>();
    ui::FlexibleFrame width;
    if (!narrowPortrait) width.maxWidth = 420;
    // The order matters: the mask rounds the background, and the shadow comes after it so that it
    // isn't clipped away. The border's inset of -0.5 centres the 1-point stroke half a point
    // outside the edge, so it covers 0 to 1 point beyond the card instead of its content.
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 0}, std::move(rows)) | ui::padding(16) |
           ui::background(ui::View(Assets::Color::OneOff::mainSurfacePrimary()) | ui::ignoresSafeArea()) |
           ui::mask(ui::RoundedRectangle(20).fill(ui::Color::black)) |
           ui::shadow(Assets::Color::OneOff::appForeground().opacity(dark ? 0.18 : 0.05), 8, 0, 4) |
           ui::overlay(ui::RoundedRectangle(20).inset(-0.5).stroke(
               dark ? Assets::Color::QuorREL::Border::default_() : Assets::Color::QuorREL::Border::light(), 1)) |
           ui::onTapGesture([action] {
               if (action) action();
           }) |
           ui::frame(width);
}

}  // namespace nvk
