/*
 * Lays out a sheet as a header, a fixed gap and leading-aligned content, with a background chosen
 * by caller and platform, and supplies its title header and main action button. The titled factory
 * fills in the paddings and body turns them into insets, so the spacing is decided before layout.
 * An absent title and an empty one are treated alike throughout.
 */
#include "nvk/NVKSheet.h"

#include "nvk/AssetTokens.h"
#include "nvk/LoadingOverlay.h"
#include "nvk/NVKProgressView.h"
#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

ui::View NVKSheetHeaderPart::body() const {
    // Nothing at all when the title is absent or empty.
    const bool shown = title && !title->empty();
    // Both branches are built before If is called, so the inner condition is what keeps an absent
    // title from being dereferenced.
    return ui::If(shown, shown ? ui::Text(*title) : ui::View(), ui::View()) |
           ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading}) |
           nvk::font(NorvIKFont::title2().weight(nvk::Font::Weight::semibold())) |
           ui::foregroundStyle(Assets::Color::OneOff::appForeground());
}

NVKSheet NVKSheet::titled(std::optional<std::string> title, double contentSpacing, double contentTopPadding,
                          std::optional<ui::Color> presentationBackground, ui::View content) {
    // Worked out first, because the title is moved into the header further down.
    const bool hasTitle = title && !title->empty();
    NVKSheet sheet;
    sheet.contentSpacing = contentSpacing;
    sheet.contentTopPadding = contentTopPadding;
    // Without a title no room is kept above the header, and the content begins after
    // contentTopPadding alone.
    sheet.headerTopPadding = hasTitle ? 26 : 0;
    sheet.footerBottomPadding = 12;
    sheet.horizontalPadding = 24;
    sheet.presentationBackground = presentationBackground;
    sheet.header = NVKSheetHeaderPart{std::move(title)};
    sheet.content = std::move(content);
    return sheet;
}

ui::View NVKSheet::body() const {
    // The stack's own spacing is 0, so the spacer alone sets the gap between header and content.
    // The three insets add the top, side and bottom paddings separately.
    ui::View column =
        ui::VStack({.alignment = ui::HorizontalAlignment::center, .spacing = 0},
                   {header, ui::Spacer() | ui::frame(ui::FrameSize{.height = contentTopPadding}),
                    ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = contentSpacing}, {content}) |
                        ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading})}) |
        ui::safeAreaPadding(ui::EdgeInsets{headerTopPadding, 0, 0, 0}) |
        ui::safeAreaPadding(ui::EdgeInsets{0, horizontalPadding, 0, horizontalPadding}) |
        ui::safeAreaPadding(ui::EdgeInsets{0, 0, footerBottomPadding, 0});
    ui::View fill;
    // A colour from the caller wins. Otherwise version 26 and later get a clear fill, and earlier
    // ones the regular material. The fill ignores the safe area to reach the sheet's edges, while
    // the column keeps its insets.
    if (presentationBackground)
        fill = ui::Rectangle().fill(*presentationBackground) | ui::ignoresSafeArea();
    else if (ui::platformVersionAtLeast(26))
        fill = ui::View(ui::Color::clear) | ui::ignoresSafeArea();
    else
        fill = ui::View(ui::Color::clear) | ui::background(ui::Material::regular) | ui::ignoresSafeArea();
    return column | ui::background(fill);
}

ui::View PrimarySheetActionButton::body() const {
    ui::View spinner = NVKProgressView().accentColor(std::nullopt).controlSize(ui::ControlSize::small).accentColor(
        Assets::Color::OneOff::mainSurfacePrimary());
    // The padding is applied before the accent background, so the filled shape extends 14 points
    // beyond the label at the sides and 6 above and below.
    ui::View styled =
        label | nvk::font(NorvIKFont::size(14, nvk::Font::Weight::regular(), NorvIKFont::SizeDesign::defaultDesign())) |
        ui::padding(ui::EdgeInsets{0, 14, 0, 14}) | ui::padding(ui::EdgeInsets{6, 0, 6, 0}) |
        loadingOverlay(true, ui::Alignment::center, [spinner] { return spinner; });
    // Bordered and prominent: the accent filled behind a white label.
    ui::View prominent = styled | ui::foregroundStyle(ui::Color::white) |
                         ui::background(ui::RoundedRectangle(6).fill(ui::Color::accentColor));
    // The label already carries its fill, so the plain style avoids a second button frame around
    // it. The button takes no keyboard focus, but the default-action shortcut still triggers it.
    return ui::Button(prominent, action) | ui::buttonStyle(ui::PlainButtonStyle{}) | ui::focusable(false) |
           ui::keyboardShortcut(ui::KeyboardShortcut::defaultAction());
}

}  // namespace nvk
