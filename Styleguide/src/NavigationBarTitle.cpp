/*
 * Gives titles in a navigation bar one look: a medium title3 font on a single line, in a slightly
 * faded foreground colour. The toolbar item and the centre label style both pass their title
 * through the same styling function, so a change there reaches both.
 */
#include "nvk/NavigationBarTitle.h"

#include "nvk/AssetTokens.h"
#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

namespace nvk {

ui::View navigationBarTitleStyle(ui::View content) {
    using namespace ui;
    return std::move(content) | nvk::font(fontWithOverrides(NorvIKFont::title3(), nvk::Font::Weight::medium(), nvk::Font::Design::standard)) |
           lineLimit(1) | foregroundStyle(Assets::Color::OneOff::appForeground().opacity(0.95));
}

ui::View navigationBarCenterLabelPadding(ui::View content) {
    using namespace ui;
    // Adds 5 points above and below, then 10 at each side.
    return std::move(content) | padding(EdgeInsets{5, 0, 5, 0}) | padding(EdgeInsets{0, 10, 0, 10});
}

ui::View NavigationBarCenterLabelStyle::makeBody(ui::ViewContext&, const ui::LabelStyleConfiguration& configuration) const {
    using namespace ui;
    // The icon follows the title, and the content shape makes the 2-point gap between them
    // clickable too.
    return HStack({.alignment = alignment, .spacing = 2},
                  {navigationBarTitleStyle(configuration.title),
                   configuration.icon | foregroundStyle(Assets::Color::OneOff::iconDefaultTertiary()) |
                       nvk::font(NorvIKFont::caption2().weight(nvk::Font::Weight::medium()))}) |
           contentShape(Rectangle{});
}

ui::View TitleToolbarItem::apply(ui::View content) const {
    using namespace ui;
    return std::move(content) | toolbarItem("title", ToolbarItemPlacement::principal, navigationBarTitleStyle(Text(title)));
}

}  // namespace nvk
