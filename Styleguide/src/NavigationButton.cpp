/*
 * Draws the buttons, menus and rows used for navigation, and a divider one device pixel high. The
 * button picks its look from an appearance variant, then goes through one shared tail that adds
 * the accessibility label and an opacity driven by hovering. The centre menu relies on the label
 * style and padding of the title code, and its titled factory prepares a title and chevron for
 * them.
 */
#include "nvk/NavigationButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/HighlightButtonStyles.h"
#include "nvk/NavigationBarTitle.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Text.h"

namespace nvk {

std::pair<ui::Color, ui::Color> NavigationButton::iconColors() {
    using namespace ui;
    const Color primary = Assets::Color::QuorREL::Icon::primary(), tertiary = Assets::Color::QuorREL::Icon::tertiary();
    // The two colours swap places at platform version 26: from there on primary comes first,
    // before it tertiary does. Callers take the pair by position, so the order is what counts.
    if (platformVersionAtLeast(26)) return {primary, tertiary};
    return {tertiary, primary};
}

ui::View NavigationButton::body(ui::ViewContext& ctx) const {
    using namespace ui;
    // The hover handler at the end of the body writes this state, and the opacity beside it reads
    // it.
    auto hoveredOn = ctx.state(false);
    auto [primary, secondary] = iconColors();
    View iconLabel = Label(Text(iconTitle), icon) | labelStyle(IconOnlyLabelStyle{});
    View button;
    if (auto* text = std::get_if<Appearance::Text>(&appearance.value)) {
        // The text appearance makes no use of the icon label and sets no button style of its own.
        button = Button(Text(text->text), action) | foregroundStyle(Assets::Color::OneOff::appForeground());
    } else if (std::holds_alternative<Appearance::FloatingIcon>(appearance.value)) {
        // The material layer: the system's thin material has no counterpart,
        // so the secondary layer takes the hierarchical secondary level of
        // the window background.
        button = Button(std::move(iconLabel) | symbolRenderingMode(SymbolRenderingMode::palette) |
                            symbolPalette({primary, hierarchical(Color::windowBackground, HierarchicalLevel::secondary)}),
                        action) |
                 buttonStyle(PlainButtonStyle{});
    } else {
        // Hierarchical rendering fades the secondary layers of the primary
        // colour itself.
        (void)secondary;
        button = Button(std::move(iconLabel) | symbolRenderingMode(SymbolRenderingMode::hierarchical) |
                            foregroundStyle(primary),
                        action);
        // Only the Icon appearance gets the plain style in this branch; anything else that lands
        // here keeps the button style set around it.
        if (std::holds_alternative<Appearance::Icon>(appearance.value))
            button = std::move(button) | buttonStyle(PlainButtonStyle{});
    }
    // The qualifiers are needed: inside this method the bare names accessibilityLabel and opacity
    // find the class members before the functions of the view layer.
    return std::move(button) | ui::accessibilityLabel(accessibilityLabel) |
           ui::opacity(NavigationButton::opacity(appearance, hoveredOn.get())) | onHover([hoveredOn](bool h) { hoveredOn.set(h); });
}

NavigationBarCenterMenu NavigationBarCenterMenu::titled(std::string title, std::vector<ui::MenuItem> content) {
    using namespace ui;
    // The loading shape is applied to the text alone, so it does not take in the chevron.
    View label = Label(Text(std::move(title)) | loadingShape(AnyShape(Capsule(RoundedCornerStyle::continuous))),
                       Image("chevron.forward"));
    return {std::move(content), std::move(label)};
}

ui::View NavigationBarCenterMenu::body(ui::ViewContext& ctx) const {
    using namespace ui;
    // The menu draws its label in the button style, as a button does; the
    // bordered style set around the highlight outlines it.
    View menu = Menu(label | labelStyle(NavigationBarCenterLabelStyle()) | navigationBarCenterLabelPadding(), content) |
                buttonStyle(HighlightButtonStyle::standard(false));
    // Read from the environment on each pass through the body, so the outline follows the
    // accessibility setting and not a value stored in the menu.
    if (ctx.environment<AccessibilityShowButtonShapesKey>()) menu = std::move(menu) | buttonStyle(BorderedButtonStyle{});
    return menu;
}

ui::View NavigationLinkStyledDisclosureRow::body(ui::ViewContext&) const {
    using namespace ui;
    View chevron = Image("chevron.forward") |
                   nvk::font(NorvIKFont::style(nvk::Font::TextStyle::caption, nvk::Font::Weight::medium(),
                                              NorvIKFont::SizeDesign::defaultDesign(), {}));
    // The disclosure row's layout: the content, then the chevron at least 4
    // points away at the trailing end.
    View row = HStack({.alignment = VerticalAlignment::center}, {label | foregroundStyle(Color::primary), Spacer(4),
                                                                 std::move(chevron) | foregroundStyle(Color::secondary)});
    // The content shape makes the empty stretch left by the spacer clickable; without it only the
    // label and the chevron would respond. The plain style keeps the button from drawing its own
    // bezel round the row.
    return Button(std::move(row) | contentShape(Rectangle{}), action) | buttonStyle(PlainButtonStyle{});
}

ui::View NavigationBarDivider::body(ui::ViewContext& ctx) const {
    using namespace ui;
    const double scale = ctx.environment<DisplayScaleKey>();
    // One point divided by the display scale is one device pixel: at scale 2 the height is 0.5
    // points. Minimum and maximum are equal, which fixes the height and leaves the width free.
    return View(Assets::Color::OneOff::border()) | frame(FlexibleFrame{.minHeight = 1 / scale, .maxHeight = 1 / scale});
}

}  // namespace nvk
